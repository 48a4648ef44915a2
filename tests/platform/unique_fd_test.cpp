#include "platform/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace {

using platform::UniqueFd;

// A pipe whose write end the test hands to a UniqueFd: the read end sees the end of the data
// exactly when every write descriptor is closed, which is what an owner must get right.
struct Pipe {
  Pipe() {
    int fds[2] = {-1, -1};
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    read = UniqueFd(fds[0]);
    write = fds[1];
  }
  // True when the write end is closed (end of data), false while it is open (would block).
  bool writeEndClosed() const {
    char c;
    return ::read(read.get(), &c, 1) == 0;
  }
  UniqueFd read;
  int write = -1;
};

bool isOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesWhatItOwnsExactlyOnce) {
  Pipe p;
  {
    UniqueFd owner(p.write);
    EXPECT_TRUE(owner.valid());
    EXPECT_EQ(owner.get(), p.write);
    EXPECT_FALSE(p.writeEndClosed());
  }
  EXPECT_TRUE(p.writeEndClosed());

  Pipe moved;
  UniqueFd from(moved.write);
  UniqueFd to(std::move(from));
  EXPECT_FALSE(from.valid());
  EXPECT_EQ(to.get(), moved.write);
  from.reset();  // the moved-from owner no longer closes anything
  EXPECT_FALSE(moved.writeEndClosed());
  UniqueFd assigned;
  assigned = std::move(to);
  EXPECT_FALSE(moved.writeEndClosed());
  assigned = UniqueFd();
  EXPECT_TRUE(moved.writeEndClosed());
}

TEST(UniqueFd, ReleaseHandsOverAndResetReplaces) {
  Pipe released;
  int kept = -1;
  {
    UniqueFd owner(released.write);
    kept = owner.release();
    EXPECT_FALSE(owner.valid());
  }
  EXPECT_EQ(kept, released.write);
  EXPECT_FALSE(released.writeEndClosed());
  ::close(kept);

  Pipe first;
  Pipe second;
  UniqueFd owner(first.write);
  owner.reset(second.write);
  EXPECT_TRUE(first.writeEndClosed());
  EXPECT_FALSE(second.writeEndClosed());
  owner.reset(second.write);  // taking the descriptor it holds keeps it open
  EXPECT_TRUE(isOpen(second.write));
  owner.reset();
  EXPECT_TRUE(second.writeEndClosed());
  EXPECT_FALSE(owner.valid());
  EXPECT_FALSE(UniqueFd(-5).valid());
}

}  // namespace
