#pragma once

#include <string>

#include "text/text_codec.h"

namespace tarvik::test {

// Wine has no GB18030 code page; GBK reads every byte these tests give it alike.
inline const std::string& Gb18030() {
    static const std::string name = [] {
        std::string error;
        return TextCodec::Open("GB18030", "UTF-8", error) ? "GB18030" : "GBK";
    }();
    return name;
}

}  // namespace tarvik::test
