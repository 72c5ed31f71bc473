include(GoogleTest)
# quorvalin_add_test(name source... [LIBS lib...] [DISPLAY]): a GoogleTest program whose cases
# ctest runs one by one. DISPLAY runs it (discovery too) on a private Xvfb display.
function(quorvalin_add_test name)
  cmake_parse_arguments(ARG "DISPLAY" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE QUORVALIN_FIXTURE_DIR="${QUORVALIN_FIXTURE_DIR}")
  if(TARGET sh2_fixtures)
    add_dependencies(${name} sh2_fixtures)
  endif()
  if(ARG_DISPLAY)
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/with_display.sh)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()

# SH-2 fixtures: assembly sources in the repository, assembled at build time into flat binaries
# (the .text section) under ${QUORVALIN_FIXTURE_DIR}/sh2.
set(QUORVALIN_FIXTURE_DIR ${PROJECT_BINARY_DIR}/fixtures)
find_program(SH_ELF_AS sh-elf-as REQUIRED)
find_program(SH_ELF_LD sh-elf-ld REQUIRED)
find_program(SH_ELF_OBJCOPY sh-elf-objcopy REQUIRED)

# quorvalin_sh2_fixtures(target [ADDRESS address] source.s...): a target that builds <name>.bin
# for each source. With ADDRESS the object is linked with .text at that guest address first, so
# `.long label` and PC-relative literal pools hold run-time addresses; a program keeps all of its
# code and data in .text, since only .text goes into the binary.
function(quorvalin_sh2_fixtures target)
  cmake_parse_arguments(ARG "" "ADDRESS" "" ${ARGN})
  set(outputs)
  foreach(src ${ARG_UNPARSED_ARGUMENTS})
    get_filename_component(name ${src} NAME_WE)
    get_filename_component(abs ${src} ABSOLUTE)
    set(out ${QUORVALIN_FIXTURE_DIR}/sh2/${name}.bin)
    if(ARG_ADDRESS)
      set(link COMMAND ${SH_ELF_LD} -Ttext=${ARG_ADDRESS} -e ${ARG_ADDRESS} ${out}.o -o ${out}.elf)
      set(linked ${out}.elf)
    else()
      set(link)
      set(linked ${out}.o)
    endif()
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVALIN_FIXTURE_DIR}/sh2
      COMMAND ${SH_ELF_AS} --isa=sh2 --big ${abs} -o ${out}.o
      ${link}
      COMMAND ${SH_ELF_OBJCOPY} -O binary -j .text ${linked} ${out}
      DEPENDS ${abs}
      COMMENT "Assembling SH-2 fixture ${name}"
      VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()

# quorvalin_find_testdata(var name): the shared test-data folder <name> (the single-step suites)
# beside the repository, or "" when this machine has none.
function(quorvalin_find_testdata var name)
  set(found "")
  foreach(root ${PROJECT_SOURCE_DIR}/../shared/testdata /work/shared/testdata)
    if(IS_DIRECTORY ${root}/${name})
      get_filename_component(found ${root}/${name} REALPATH)
      break()
    endif()
  endforeach()
  if(NOT found)
    message(STATUS "No shared test data ${name}: its tests are skipped unless pointed at it")
  endif()
  set(${var} "${found}" PARENT_SCOPE)
endfunction()

# Disc images built from the repository's programs by tools/make_disc.py, under
# ${QUORVALIN_FIXTURE_DIR}/discs (the test discs and the demo disc).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QUORVALIN_DISC_DIR ${QUORVALIN_FIXTURE_DIR}/discs)


# quorvalin_disc(target name FIRST NAME=path LOAD addr [FILES NAME=path...] [AUDIO sectors]
#                [DEPENDS target...])
function(quorvalin_disc target name)
  cmake_parse_arguments(ARG "" "FIRST;LOAD;AUDIO" "FILES;DEPENDS" ${ARGN})
  set(out ${QUORVALIN_DISC_DIR}/${name})
  set(args --out ${out} --first ${ARG_FIRST} --load ${ARG_LOAD})
  foreach(f ${ARG_FILES})
    list(APPEND args --file ${f})
  endforeach()
  set(outputs ${out}.iso ${out}-2048.cue ${out}-2048.bin ${out}-2352.cue ${out}-2352.bin)
  if(ARG_AUDIO)
    list(APPEND args --audio-sectors ${ARG_AUDIO})
    list(APPEND outputs ${out}-audio.cue ${out}-audio-1.bin ${out}-audio-2.bin)
  endif()
  set(deps ${PROJECT_SOURCE_DIR}/tools/make_disc.py)
  foreach(spec ${ARG_FIRST} ${ARG_FILES})
    string(REGEX REPLACE "^[^=]*=" "" path ${spec})
    if(NOT path MATCHES "^@")
      list(APPEND deps ${path})
    endif()
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/make_disc.py ${args}
    DEPENDS ${deps} ${ARG_DEPENDS}
    COMMENT "Building test disc ${name}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${outputs})
  foreach(d ${ARG_DEPENDS})
    add_dependencies(${target} ${d})
  endforeach()
endfunction()
