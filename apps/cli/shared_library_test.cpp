/*
 * Loads libcurl and libgit2 through their function tables and checks both outcomes: a table with
 * usable pointers, or a LoadError whose kind, soname and message say what failed. Both libraries
 * must be installed under their kSoname names, and the expected text for an absent library is the
 * dynamic loader's own wording.
 */
#include "apps/cli/shared_library.h"

#include <string>

#include <gtest/gtest.h>

#include "apps/cli/curl_library.h"
#include "apps/cli/upload/git_library.h"

namespace vireloom::cli::shared_library {
namespace {

TEST(SharedLibrary, TheBuildsSonamesLoadWithEveryFunctionTheProgramCalls) {
  const auto curl = curl_library::load(curl_library::kSoname);
  // ASSERT rather than EXPECT, because reading through an expected that holds an error is
  // undefined behaviour.
  ASSERT_TRUE(curl.has_value()) << curl.error().message();
  EXPECT_NE(curl->easy_setopt, nullptr);
  EXPECT_NE(curl->free, nullptr);
  const auto git = upload::git_library::load(upload::git_library::kSoname);
  ASSERT_TRUE(git.has_value()) << git.error().message();
  EXPECT_NE(git->libgit2_init, nullptr);
  EXPECT_NE(git->remote_url, nullptr);

  // The process-wide copies are the same library, initialised once.
  ASSERT_TRUE(curl_library::functions().has_value());
  EXPECT_EQ(curl_library::functions()->easy_init, curl->easy_init);
  // Equal addresses show that functions() returns a reference to one stored result instead of
  // building a new one per call.
  EXPECT_EQ(&curl_library::functions(), &curl_library::functions());
}

TEST(SharedLibrary, AnAbsentLibraryOrAMissingFunctionIsAnErrorWithItsReason) {
  const auto absent = curl_library::load("libvireloom-absent.so.0");
  ASSERT_FALSE(absent.has_value());
  EXPECT_EQ(absent.error().kind, LoadError::Kind::Open);
  EXPECT_EQ(absent.error().soname, "libvireloom-absent.so.0");
  EXPECT_EQ(absent.error().message(),
            "cannot load libvireloom-absent.so.0: libvireloom-absent.so.0: cannot open shared "
            "object file: No such file or directory");

  // libcurl opens, but it is not libgit2: the first function of the table is
  // the one reported.
  const auto foreign = upload::git_library::load(curl_library::kSoname);
  ASSERT_FALSE(foreign.has_value());
  EXPECT_EQ(foreign.error().kind, LoadError::Kind::MissingFunction);
  EXPECT_EQ(foreign.error().message(),
            std::string(curl_library::kSoname) + " has no function git_libgit2_init");
}

}  // namespace
}  // namespace vireloom::cli::shared_library
