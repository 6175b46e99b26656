// Exchanges two names (symbolic links) atomically, over and over, until it
// is killed: a name checked and then opened by another process may lead to
// the other file in between.
//
//   nimbo-swap-links A B
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: nimbo-swap-links A B\n");
    return 2;
  }
  for (;;) {
    if (syscall(SYS_renameat2, AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) != 0) {
      std::fprintf(stderr, "nimbo-swap-links: %s\n", std::strerror(errno));
      return 1;
    }
  }
}
