# The kernel image generator refuses a kernel it could not place: one with a
# label used and never bound, and one whose laid code holds an address
# outside the arena (here a string of the generator's own).  Each fault is
# put into a copy of the kernel's sources, the generator built from the copy
# and run; it must fail with its reason.
#
#   cmake -DSOURCE=ENGINE_DIR -DWORK=DIR -P generator_refusals.cmake
cmake_minimum_required(VERSION 3.18)

file(REMOVE_RECURSE ${WORK})
file(COPY ${SOURCE}/ DESTINATION ${WORK}/engine)
set(machine ${WORK}/engine/kernel/machine.cpp)
file(READ ${machine} pristine)
set(routine "void Kernel::lay_reset() {")
string(FIND "${pristine}" "${routine}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "machine.cpp has no `${routine}` to put a fault into")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/engine/kernel -B ${WORK}/build
                        -DCMAKE_BUILD_TYPE=Release
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the generator's copy does not configure")
endif()

# fault: code put first into `reset`; reason: what the generator must say.
function(refused fault reason)
  string(REPLACE "${routine}" "${routine}\n    ${fault}" faulty "${pristine}")
  file(WRITE ${machine} "${faulty}")
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build -j 8
                  RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the generator with `${fault}` does not build")
  endif()
  execute_process(COMMAND ${WORK}/build/calderwick_generator ${WORK}/image.cpp ${WORK}/kernel.map
                          ${WORK}/kernel.lst objdump
                  RESULT_VARIABLE result ERROR_VARIABLE said)
  if(result EQUAL 0)
    message(FATAL_ERROR "the generator laid an image with `${fault}`")
  elseif(NOT said MATCHES "${reason}")
    message(FATAL_ERROR "with `${fault}` the generator said: ${said}")
  endif()
  message(STATUS "refused `${fault}`: ${said}")
endfunction()

refused("{ Xbyak::Label nowhere; jmp(nowhere); }" "used but never bound")
refused("mov(eax, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(\"outside\")));"
        "differ by more than arena addresses")
