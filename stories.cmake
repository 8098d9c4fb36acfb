# Every story the build compiles. Tests find them in build/stories/.
file(GLOB VELBRIN_TEST_STORY_SOURCES RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS tests/stories/*.inf)
foreach(src ${VELBRIN_TEST_STORY_SOURCES})
  velbrin_story(${src} 3 5 8)
endforeach()
if(EXISTS ${CMAKE_SOURCE_DIR}/demo/demo.inf)
  velbrin_story(demo/demo.inf 5)
endif()
