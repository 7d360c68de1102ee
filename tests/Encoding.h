#pragma once

// UTF-8 text as code page 932 bytes, through iconv, to compare the program's Shift-JIS texts
// with what they are meant to say.

#include <iconv.h>

#include <stdexcept>
#include <string>

namespace tolvane::test {

inline std::string toCp932(const std::string &utf8)
{
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("no UTF-8 to CP932 converter");
    std::string in = utf8;
    std::string out(in.size() * 2 + 4, '\0');
    char *inPointer = in.data();
    char *outPointer = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    std::size_t result = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1))
        throw std::runtime_error("cannot convert to CP932: " + utf8);
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace tolvane::test
