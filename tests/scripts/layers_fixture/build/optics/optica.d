optica.o: ../engine/optics/optica.cpp ../engine/optics/optica.hpp \
 ../engine/driver/principal.hpp ../engine/transport/deriva.hpp ../engine/common/comu.hpp
