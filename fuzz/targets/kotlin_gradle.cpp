// Gradle build and settings scripts as the Kotlin scanner reads them (from
// the Kotlin syntax tree).
// seeds: *.gradle.kts *.gradle
#include "fuzz_support.h"
#include "scanner/jvm_modules.h"
#include "scanner/kotlin/gradle_parser.h"
#include "scanner/kotlin/package_finder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace gradle = vireloom::scanner::kotlin::gradle_parser;
  namespace finder = vireloom::scanner::kotlin::package_finder;
  namespace jvm = vireloom::scanner::jvm_modules;
  const std::string_view text = vireloom::fuzz::text_of(data, size);
  (void)gradle::parse_build_gradle(text);
  (void)gradle::parse_settings_gradle(text);
  (void)finder::declared_dependencies(text);
  const jvm::GradleReading& reading = finder::kotlin_gradle_reading();
  (void)reading.included_projects(text, jvm::SettingsScript::Kotlin);
  (void)reading.included_projects(text, jvm::SettingsScript::Groovy);
  return 0;
}
