# Copies the engine alone into an empty folder and runs a project cut to a
# few time steps there, from another folder, with an empty library path.
#   cmake -DENGINE=<engine> -DPROJECT=<project file> -DWORK=<scratch folder> -P copied_alone.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/bin ${WORK}/out)
file(COPY ${ENGINE} DESTINATION ${WORK}/bin)
get_filename_component(name ${ENGINE} NAME)
file(READ ${PROJECT} text)
string(REGEX REPLACE "\nfinal_time 3 [^ ]+ " "\nfinal_time 3 1e-14 " text "${text}")
file(WRITE ${WORK}/project.txt "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${WORK}/bin/${name} ${WORK}/project.txt ${WORK}/out/
                WORKING_DIRECTORY ${WORK}/out RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "Simulation ended correctly")
  message(FATAL_ERROR "the engine copied alone did not run (exit ${rc}):\n${out}\n${err}")
endif()
file(GLOB left ${WORK}/bin/*)
list(LENGTH left count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "the engine's folder holds more than the engine: ${left}")
endif()
file(REMOVE_RECURSE ${WORK})
