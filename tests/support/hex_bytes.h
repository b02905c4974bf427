// Bytes written as two-digit hexadecimal numbers, each followed by a space ("91 BE 61 "): a text
// whose bytes matter (code page 932, a log line) shown so that a difference can be read.
#pragma once
#include <stdio.h>
#include <string>

inline std::string HexBytes(const std::string &bytes)
{
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof(b), "%02X ", c);
        out += b;
    }
    return out;
}
