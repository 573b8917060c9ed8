#pragma once
// The process-wide log: libraries write lines through it, the program installs
// the one subscriber that prints them. With no subscriber installed (`--quiet`)
// every line is dropped.

#include <functional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace vireloom::log {

enum class Level { Error, Warn, Info, Debug };

using Subscriber = std::function<void(Level, std::string_view)>;

// Installs the subscriber; later calls replace it (tests install their own).
void install(Subscriber subscriber);
// Removes the subscriber, so lines are dropped again.
void uninstall();

void write(Level level, std::string_view message);

template <typename... Args>
void error(fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Error, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void warn(fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Warn, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void info(fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Info, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void debug(fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Debug, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace vireloom::log
