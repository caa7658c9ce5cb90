// The exports' guard against exceptions, met the way a real one comes: memory running out in the
// middle of an operation on a connected target. The export answers "General error!" and, as after
// every failed operation, the target must be connected again before the next one.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <new>
#include <string>

#include "programming_support.h"
#include "temp_dir.h"
#include "veldor.h"

namespace {

// While set, every allocation of this thread fails (the simulator's thread goes on as usual).
thread_local bool allocations_fail = false;

void* Allocate(std::size_t size) {
  if (allocations_fail) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* AllocateOrNull(std::size_t size) noexcept {
  if (allocations_fail) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

// Every form that allocates and frees memory for plain objects, so that each pair is this one.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using programming_test::Describe;
using programming_test::Session;

class NoMemory {
 public:
  NoMemory() { allocations_fail = true; }
  ~NoMemory() { allocations_fail = false; }
};

TEST(ExportGuard, AnExceptionIsAFailureThatDropsTheTarget) {
  Session session("ZORA16F216");
  ASSERT_TRUE(session);
  ASSERT_EQ(session.Connect(Describe("ZORA16F216")), VELDOR_OK);
  veldor::testing::TempDir dir("export-guard");
  // A path longer than a short string holds, so that taking it needs memory.
  const std::string image = dir.Write("an-image-file-with-a-long-name.txt", "@C000\nFF FF\nq\n");
  std::array<std::uint8_t, 2> word{};
  ASSERT_EQ(ReadOutData(0xC000, 2, word.data()), VELDOR_OK);

  int result = 0;
  {
    NoMemory no_memory;
    result = VerifyFile(image.c_str(), VELDOR_FILE_QXTEXT);
  }
  EXPECT_EQ(result, VELDOR_E_GENERAL);
  // The operation stopped half-way: the target is to be connected again first.
  EXPECT_EQ(ReadOutData(0xC000, 2, word.data()), VELDOR_E_TARGET_NOT_CONNECTED);
  ASSERT_EQ(session.Connect(Describe("ZORA16F216")), VELDOR_OK);
  EXPECT_EQ(VerifyFile(image.c_str(), VELDOR_FILE_QXTEXT), VELDOR_NO_DIFFERENCE);
}

}  // namespace
