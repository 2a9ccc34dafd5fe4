# Installs the built library into a fresh prefix, builds Samples/Cpp against it with
# find_package(Korvelund) and runs the program.
file(REMOVE_RECURSE ${WORK})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}")
  endif()
endfunction()
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix)
foreach(data Shaders/PBR.fam Shaders/unlit.fam Shaders/2D.fam Shaders/PostEffects/PostEffect.vert Effects/Refraction.fx
    Shaders/PostEffects/IBLFilter.frag Materials/BRDF/lut_ggx.dds Materials/Environment/Sky.dds
    Materials/Environment/SkyDiffuse.dds Materials/Environment/SkySpecular.dds)
  if(NOT EXISTS ${WORK}/prefix/share/Korvelund/${data})
    message(FATAL_ERROR "the install lacks Data/${data}")
  endif()
endforeach()
run(${CMAKE_COMMAND} -S ${SOURCE}/Samples/Cpp -B ${WORK}/sample -G Ninja -DCMAKE_PREFIX_PATH=${WORK}/prefix)
run(${CMAKE_COMMAND} --build ${WORK}/sample)
# The installed modules, not the build tree's.
execute_process(COMMAND ${CMAKE_COMMAND} -E env KORVELUND_MODULE_DIR=${WORK}/prefix/lib/korvelund
  ${WORK}/sample/korvelund-sample OUTPUT_VARIABLE out RESULT_VARIABLE status)
message("${out}")
if(NOT status EQUAL 0 OR NOT out MATCHES "C\\+\\+: 5 9\nevent: quit\npng: 3x2\n5, 7, 9\nLUA")
  message(FATAL_ERROR "the sample failed (${status})")
endif()
