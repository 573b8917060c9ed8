// Gradle build and settings scripts as the Java scanner reads them
// (patterns over the text, Groovy or Kotlin spelling).
// seeds: *.gradle *.gradle.kts
#include "fuzz_support.h"
#include "scanner/java/gradle_parser.h"
#include "scanner/java/package_finder.h"
#include "scanner/jvm_modules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace gradle = vireloom::scanner::java::gradle_parser;
  namespace jvm = vireloom::scanner::jvm_modules;
  const std::string_view text = vireloom::fuzz::text_of(data, size);
  (void)gradle::parse_build_gradle(text);
  (void)gradle::parse_settings_gradle(text);
  (void)gradle::parse_settings_gradle_kts(text);
  (void)jvm::root_project_name(text);
  const jvm::GradleReading& reading = vireloom::scanner::java::package_finder::java_gradle_reading();
  (void)reading.included_projects(text, jvm::SettingsScript::Groovy);
  (void)reading.included_projects(text, jvm::SettingsScript::Kotlin);
  (void)reading.declared_dependencies(text);
  return 0;
}
