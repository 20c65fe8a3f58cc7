principal.o: ../engine/driver/principal.cpp ../engine/driver/principal.hpp \
 ../engine/transport/deriva.hpp ../engine/common/comu.hpp
