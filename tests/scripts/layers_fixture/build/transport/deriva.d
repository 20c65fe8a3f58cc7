deriva.o: ../engine/transport/deriva.cpp ../engine/transport/deriva.hpp \
 ../engine/common/comu.hpp ../engine/quantum/ona.hpp
