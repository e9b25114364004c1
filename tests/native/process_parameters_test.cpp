// A process's current folder and command line, read from its memory laid out
// as Windows lays it out for a 32-bit and for a 64-bit process.

#include "host/process_parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The memory of a process: one block of bytes at a base address (above 4 GiB
// for a 64-bit process, as Windows places its blocks there).
class FakeMemory final : public ProcessMemory {
 public:
  explicit FakeMemory(std::uint64_t base) : base_(base) {}
  std::vector<unsigned char> bytes = std::vector<unsigned char>(0x10000);

  bool Read(std::uint64_t address, void* data, std::uint32_t size) override {
    if (address < base_ || address - base_ > bytes.size() || size > bytes.size() - (address - base_)) return false;
    std::memcpy(data, bytes.data() + (address - base_), size);
    return true;
  }
  void Put(std::uint64_t address, std::uint64_t value, unsigned size) {
    for (unsigned i = 0; i < size; ++i) bytes[address - base_ + i] = static_cast<unsigned char>(value >> (8 * i));
  }
  void PutText(std::uint64_t address, const std::u16string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) Put(address + 2 * i, text[i], 2);
  }

 private:
  std::uint64_t base_;
};

struct Width {
  const char* title;
  const ProcessLayout& layout;
  std::uint64_t base;
};

// A process of `width` whose parameters hold `folder` and `line`, their
// places as addresses (`normalised`) or counted from the parameters' start.
struct Process {
  Process(const Width& width, const std::u16string& folder, const std::u16string& line, bool normalised)
      : memory(width.base), block(width.base + 0x100), parameters(width.base + 0x1000) {
    const ProcessLayout& layout = width.layout;
    memory.Put(block + layout.parameters_field, parameters, layout.pointer_size);
    memory.Put(parameters + 0x08, normalised ? 0x4001 : 0x4000, 4);
    const std::uint64_t shift = normalised ? 0 : parameters;
    for (const auto& [field, text, at] : {std::tuple{layout.current_folder_field, folder, parameters + 0x400},
                                          std::tuple{layout.command_line_field, line, parameters + 0x800}}) {
      memory.Put(parameters + field, text.size() * 2, 2);
      memory.Put(parameters + field + 2, text.size() * 2 + 2, 2);
      memory.Put(parameters + field + layout.pointer_size, at - shift, layout.pointer_size);
      memory.PutText(at, text);
    }
  }
  FakeMemory memory;
  std::uint64_t block, parameters;
};

std::wstring Of(const WideText& text) { return std::wstring(text.view()); }

class ProcessParametersTest : public testing::TestWithParam<Width> {};

TEST_P(ProcessParametersTest, ReadsTheFolderAndTheLineWhereverTheyStand) {
  for (const bool normalised : {true, false}) {
    Process process(GetParam(), u"C:\\Temp\\_MrvSfx0\\", u"msiexec /i \"C:\\Temp\\_MrvSfx0\\p.msi\"", normalised);
    WideText folder, line;
    EXPECT_TRUE(ReadProcessParameters(process.memory, GetParam().layout, process.block, folder, line));
    EXPECT_EQ(Of(folder), L"C:\\Temp\\_MrvSfx0\\") << normalised;
    EXPECT_EQ(Of(line), L"msiexec /i \"C:\\Temp\\_MrvSfx0\\p.msi\"") << normalised;
  }
}

TEST_P(ProcessParametersTest, ReadsALineLongerThanOnePiece) {
  const std::u16string line = u"tool " + std::u16string(700, u'x') + u"\u00e9\u4e2d";
  Process process(GetParam(), u"C:\\", line, true);
  WideText folder, read;
  ReadProcessParameters(process.memory, GetParam().layout, process.block, folder, read);
  EXPECT_EQ(Of(read), L"tool " + std::wstring(700, L'x') + L"\u00e9\u4e2d");
}

TEST_P(ProcessParametersTest, WhatCannotBeReadStaysEmpty) {
  const ProcessLayout& layout = GetParam().layout;
  Process process(GetParam(), u"C:\\Temp\\", u"tool.exe", true);
  WideText folder, line;
  folder.Assign(L"stale");
  line.Assign(L"stale");
  // The folder's characters out of reach; the line's length odd.
  process.memory.Put(process.parameters + layout.current_folder_field + layout.pointer_size, 0x7FFF0000, 4);
  process.memory.Put(process.parameters + layout.command_line_field, 7, 2);
  ReadProcessParameters(process.memory, layout, process.block, folder, line);
  EXPECT_TRUE(folder.empty());
  EXPECT_TRUE(line.empty());
  // No environment block there at all.
  EXPECT_TRUE(ReadProcessParameters(process.memory, layout, 0x10, folder, line));
  EXPECT_TRUE(folder.empty());
  EXPECT_TRUE(line.empty());
}

// A process just created, whose parameters are not set up yet, says so.
TEST_P(ProcessParametersTest, ParametersNotSetUpYetAreToldApart) {
  const ProcessLayout& layout = GetParam().layout;
  Process process(GetParam(), u"C:\\Temp\\", u"tool.exe", true);
  process.memory.Put(process.block + layout.parameters_field, 0, layout.pointer_size);
  WideText folder, line;
  EXPECT_FALSE(ReadProcessParameters(process.memory, layout, process.block, folder, line));
  EXPECT_TRUE(folder.empty());
  EXPECT_TRUE(line.empty());
  // Parameters whose texts are not filled in yet.
  Process filling(GetParam(), u"", u"", true);
  EXPECT_FALSE(ReadProcessParameters(filling.memory, layout, filling.block, folder, line));
}

INSTANTIATE_TEST_SUITE_P(Widths, ProcessParametersTest,
                         testing::Values(Width{"Bits32", kLayout32, 0x00100000}, Width{"Bits64", kLayout64, 0x7FF612340000}),
                         [](const testing::TestParamInfo<Width>& info) { return std::string(info.param.title); });

// A 64-bit process's block read with the 32-bit layout finds nothing of it
// (and the other way round): the two layouts differ where it matters.
TEST(ProcessLayoutTest, EachWidthReadsOnlyItsOwnLayout) {
  Process process(Width{"", kLayout64, 0x00100000}, u"C:\\Temp\\", u"tool.exe", true);
  WideText folder, line;
  ReadProcessParameters(process.memory, kLayout32, process.block, folder, line);
  EXPECT_NE(Of(folder), L"C:\\Temp\\");
  EXPECT_NE(Of(line), L"tool.exe");
}

TEST(ProcessLayoutTest, TakesAWow64AnswerOnlyWhereItCanBeABlock) {
  EXPECT_FALSE(IsPlausibleBlock(0));
  EXPECT_FALSE(IsPlausibleBlock(1));  // Wine 8's answer for a 32-bit process
  EXPECT_FALSE(IsPlausibleBlock(0xFFFF));
  EXPECT_TRUE(IsPlausibleBlock(0x10000));
  EXPECT_TRUE(IsPlausibleBlock(0x7EFDE000));
}

}  // namespace
