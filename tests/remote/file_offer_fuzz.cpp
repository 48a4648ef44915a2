// A file offer comes from any peer: reading it must hold for any bytes, and whatever it
// accepts is a size that fits and a name that is not empty.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "remote/send_and_receive_file_form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (const auto offer = TFileOffer::parse(bytes)) {
    if (offer->size < 0 || offer->name.isEmpty()) std::abort();
  }
  return 0;
}
