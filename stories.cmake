# Every story the build compiles. Tests find them in build/stories/.
# A source may name its versions on a line of its own: "! Versions: 5 8" (default 3 5 8).
file(GLOB VELBRIN_TEST_STORY_SOURCES RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS tests/stories/*.inf)
foreach(src ${VELBRIN_TEST_STORY_SOURCES})
  file(STRINGS ${CMAKE_SOURCE_DIR}/${src} declared REGEX "^! Versions:" LIMIT_COUNT 1)
  if(declared)
    string(REGEX REPLACE "^! Versions:[ ]*" "" versions "${declared}")
    separate_arguments(versions)
  else()
    set(versions 3 5 8)
  endif()
  velbrin_story(${src} ${versions})
endforeach()
velbrin_story(demo/demo.inf 5)
