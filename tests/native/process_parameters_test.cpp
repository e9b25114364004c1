// A 32-bit process's current folder and command line, read from a process's
// memory laid out as Windows lays it out.

#include "host/process_parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The memory of a process: one block of bytes at a base address.
class FakeMemory final : public ProcessMemory {
 public:
  static constexpr std::uint32_t kBase = 0x00100000;
  std::vector<unsigned char> bytes = std::vector<unsigned char>(0x10000);

  bool Read(std::uint32_t address, void* data, std::uint32_t size) override {
    if (address < kBase || address - kBase > bytes.size() || size > bytes.size() - (address - kBase)) return false;
    std::memcpy(data, bytes.data() + (address - kBase), size);
    return true;
  }
  void Put(std::uint32_t address, std::uint32_t value, unsigned size) {
    std::memcpy(bytes.data() + (address - kBase), &value, size);
  }
  void PutText(std::uint32_t address, const std::u16string& text) {
    std::memcpy(bytes.data() + (address - kBase), text.data(), text.size() * 2);
  }
};

constexpr std::uint32_t kBlock = FakeMemory::kBase + 0x100, kParameters = FakeMemory::kBase + 0x1000;
constexpr std::uint32_t kFolderText = kParameters + 0x400, kLineText = kParameters + 0x800;

// A process whose parameters hold `folder` and `line`; their places as
// addresses (`normalised`) or counted from the parameters' start.
FakeMemory Process(const std::u16string& folder, const std::u16string& line, bool normalised) {
  FakeMemory memory;
  memory.Put(kBlock + 0x10, kParameters, 4);
  memory.Put(kParameters + 0x08, normalised ? 0x4001 : 0x4000, 4);
  const std::uint32_t shift = normalised ? 0 : kParameters;
  for (const auto& [field, text, at] : {std::tuple{0x24u, folder, kFolderText}, std::tuple{0x40u, line, kLineText}}) {
    memory.Put(kParameters + field, static_cast<std::uint32_t>(text.size() * 2), 2);
    memory.Put(kParameters + field + 2, static_cast<std::uint32_t>(text.size() * 2 + 2), 2);
    memory.Put(kParameters + field + 4, at - shift, 4);
    memory.PutText(at, text);
  }
  return memory;
}

std::wstring Of(const WideText& text) { return std::wstring(text.view()); }

TEST(ProcessParametersTest, ReadsTheFolderAndTheLineWhereverTheyStand) {
  for (const bool normalised : {true, false}) {
    FakeMemory memory = Process(u"C:\\Temp\\_MrvSfx0\\", u"msiexec /i \"C:\\Temp\\_MrvSfx0\\p.msi\"", normalised);
    WideText folder, line;
    ReadProcessParameters(memory, kBlock, folder, line);
    EXPECT_EQ(Of(folder), L"C:\\Temp\\_MrvSfx0\\") << normalised;
    EXPECT_EQ(Of(line), L"msiexec /i \"C:\\Temp\\_MrvSfx0\\p.msi\"") << normalised;
  }
}

TEST(ProcessParametersTest, ReadsALineLongerThanOnePiece) {
  const std::u16string line = u"tool " + std::u16string(700, u'x');
  FakeMemory memory = Process(u"C:\\", line, true);
  WideText folder, read;
  ReadProcessParameters(memory, kBlock, folder, read);
  EXPECT_EQ(Of(read), L"tool " + std::wstring(700, L'x'));
}

TEST(ProcessParametersTest, WhatCannotBeReadStaysEmpty) {
  FakeMemory memory = Process(u"C:\\Temp\\", u"tool.exe", true);
  WideText folder, line;
  folder.Assign(L"stale");
  line.Assign(L"stale");
  // The folder's characters out of reach; the line's length odd.
  memory.Put(kParameters + 0x24 + 4, 0x7FFF0000, 4);
  memory.Put(kParameters + 0x40, 7, 2);
  ReadProcessParameters(memory, kBlock, folder, line);
  EXPECT_TRUE(folder.empty());
  EXPECT_TRUE(line.empty());
  // No parameters at all.
  ReadProcessParameters(memory, 0x00000010, folder, line);
  EXPECT_TRUE(folder.empty());
  EXPECT_TRUE(line.empty());
}

}  // namespace
