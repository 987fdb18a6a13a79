# Turns a PEM bundle of root certificates into a C++ source file holding it.
# Run as: cmake -DINPUT=<pem file> -DOUTPUT=<cpp file> -P ca_bundle.cmake
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "root certificate bundle not found: ${INPUT}")
endif()
file(READ "${INPUT}" pem)
string(LENGTH "${pem}" pem_length)
if(pem_length EQUAL 0)
  message(FATAL_ERROR "root certificate bundle is empty: ${INPUT}")
endif()
# Keep only the certificate blocks: comments between them are not needed.
string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[^-]*-----END CERTIFICATE-----" blocks "${pem}")
list(LENGTH blocks count)
string(JOIN "\n" body ${blocks})
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT} at build time. Do not edit.\n"
"#include <string_view>\n"
"namespace vx::detail {\n"
"extern const std::string_view ROOT_CERTIFICATES_PEM;\n"
"extern const int ROOT_CERTIFICATE_COUNT;\n"
"const std::string_view ROOT_CERTIFICATES_PEM = R\"vxpem(${body}\n)vxpem\";\n"
"const int ROOT_CERTIFICATE_COUNT = ${count};\n"
"}  // namespace vx::detail\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
