#pragma once
// Builds PE images for the tests, by the named fields of unpack/pe_image.h.

#include <cstddef>
#include <cstdint>
#include <string>

// `size` bytes (at least 512) standing for a PE32 GUI executable image (no
// DLL) for i386, one section that ends where the image ends, whose security
// directory names no certificate table.
std::string PeImage(std::size_t size);

// Points the security directory of the PE32 image at the start of `bytes` at
// the certificate table (`offset`, `size`).
void SetCertificateTable(std::string& bytes, std::uint32_t offset, std::uint32_t size);

// Where the PE32 image PeImage makes keeps its fields, for tests that damage them.
inline constexpr std::size_t kPeImageHeader = 0x80;                             // "PE\0\0"
inline constexpr std::size_t kPeImageOptionalHeader = kPeImageHeader + 4 + 20;  // after the file header
