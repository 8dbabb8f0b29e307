# Writes a C++ file holding the text of IN as `vx::platform_sql()`.
file(READ ${IN} text)
string(FIND "${text}" ")vxsql\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw-string delimiter")
endif()
file(WRITE ${OUT} "// Generated from cloud/sql/platform.sql.\n#include <string_view>\nnamespace vx::app {\nstd::string_view platform_sql() {\n  static constexpr char text[] = R\"vxsql(${text})vxsql\";\n  return {text, sizeof(text) - 1};\n}\n}  // namespace vx::app\n")
