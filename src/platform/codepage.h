#pragma once
#include <string>
#include <string_view>

// Texts in the files are single-byte characters of the Windows-1252 code page.

std::string Cp1252ToUtf8(std::string_view bytes);
// Characters that the code page cannot hold become '?'; *lossy tells whether any did.
std::string Utf8ToCp1252(std::string_view utf8, bool* lossy = nullptr);
