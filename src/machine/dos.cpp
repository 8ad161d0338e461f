// STUB: replaced by the DOS file implementation.
#include "machine/dos.h"
namespace pc {
struct File {};
}  // namespace pc
namespace machine {
Dos::Dos(std::filesystem::path directory) : directory_(std::move(directory)) {}
pc::File* Dos::open(const char*, const char*) { return nullptr; }
size_t Dos::read(void*, size_t, size_t, pc::File*) { return 0; }
int Dos::close(pc::File*) { return 0; }
bool Dos::plain_name(const std::string&) { return false; }
}  // namespace machine
