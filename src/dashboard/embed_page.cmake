# Writes OUT, a C++ source defining vx::DASHBOARD_PAGE with the bytes of IN.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT}.tmp
"// Generated from page.html; edit that file instead.
#include \"dashboard/page.hpp\"

namespace vx {
namespace {
// One extra zero byte keeps the array valid when the page is empty.
const unsigned char PAGE_BYTES[] = {
${bytes}0x00};
}  // namespace

const std::string_view DASHBOARD_PAGE(reinterpret_cast<const char*>(PAGE_BYTES), ${size});

}  // namespace vx
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
