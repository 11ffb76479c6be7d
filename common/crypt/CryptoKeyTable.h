// The key material behind kirva::crypt::CCrypto. Each installation has its own table
// of 31 numbers, made on first use and kept in a file that only its owner may
// read, in the per-user data folder; every deliverable of the installation
// reads the same file and so derives the same key.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kirva::crypt {

constexpr std::size_t kKeyMaterialSize = 31;
using KeyMaterial = std::array<std::uint8_t, kKeyMaterialSize>;

// The file of the table in the per-user data folder.
std::string KeyTablePath();

// Byte i of the material is i plus table entry i divided by 4, low 8 bits.
// Creates the table when it is missing; false (with an ERROR record) when it
// can be neither read nor made.
bool BuildKeyMaterial(KeyMaterial& material);

}  // namespace kirva::crypt
