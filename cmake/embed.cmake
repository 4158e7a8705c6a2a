# Writes the text of IN into OUT as a C++ string_view named NAME.
file(READ ${IN} text)
string(FIND "${text}" ")qvjs\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw-string delimiter )qvjs\"")
endif()
file(WRITE ${OUT} "// Generated from ${IN}; edit that file instead.\n#pragma once\n#include <string_view>\ninline constexpr std::string_view ${NAME} = R\"qvjs(${text})qvjs\";\n")
