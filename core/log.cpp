#include "core/log.h"

#include <mutex>
#include <string>

namespace vireloom::log {

namespace {
// Scanner workers log concurrently; one lock keeps lines whole and the
// subscriber swap safe.
std::mutex& log_mutex() {
  static std::mutex mutex;
  return mutex;
}
Subscriber& subscriber() {
  static Subscriber current;
  return current;
}
}  // namespace

void install(Subscriber new_subscriber) {
  std::lock_guard lock(log_mutex());
  subscriber() = std::move(new_subscriber);
}

void uninstall() {
  std::lock_guard lock(log_mutex());
  subscriber() = nullptr;
}

void write(Level level, std::string_view message) {
  std::lock_guard lock(log_mutex());
  if (subscriber()) subscriber()(level, message);
}

}  // namespace vireloom::log
