# cmake -DOUTPUT=FILE -DICONS="16;32;..." -DSOURCE_DIR=DIR -P embed-icons.cmake
# Writes a header holding doc/icons/velbrin-SIZE.png of each size as bytes, for the window's
# own icon.
set(body "// Generated from doc/icons/velbrin-*.png by scripts/embed-icons.cmake.\n#pragma once\n#include <cstddef>\n\nnamespace velbrin {\n\nstruct EmbeddedIcon {\n    int size;\n    const unsigned char* bytes;\n    size_t length;\n};\n")
set(table "")
foreach(size ${ICONS})
  file(READ ${SOURCE_DIR}/doc/icons/velbrin-${size}.png hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "inline constexpr unsigned char velbrinIcon${size}[] = {${bytes}};\n")
  string(APPEND table "    {${size}, velbrinIcon${size}, sizeof velbrinIcon${size}},\n")
endforeach()
string(APPEND body "inline constexpr EmbeddedIcon embeddedIcons[] = {\n${table}};\n\n}  // namespace velbrin\n")
file(WRITE ${OUTPUT} "${body}")
