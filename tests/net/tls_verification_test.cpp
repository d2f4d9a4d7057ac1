// The board's certificate is checked, name included, as any user can run the check: the test's
// CA is trusted through FetchLimits::caBundle, never by changing the machine's store.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/support/http_get.h"
#include "tests/support/tls_board.h"

namespace tovrik {
namespace {

using testing::HasSubstr;

class TlsVerificationTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      board_ = std::make_unique<test::TlsBoard>();
    } catch (const std::runtime_error& error) {
      skipped_ = error.what();
    }
  }
  static void TearDownTestSuite() { board_.reset(); }
  void SetUp() override {
    if (!board_) GTEST_SKIP() << skipped_;
  }

  static FetchLimits Trusting(const char* bundle) {
    FetchLimits limits;
    limits.caBundle = bundle;
    return limits;
  }

  static std::unique_ptr<test::TlsBoard> board_;
  static std::string skipped_;
};

std::unique_ptr<test::TlsBoard> TlsVerificationTest::board_;
std::string TlsVerificationTest::skipped_;

TEST_F(TlsVerificationTest, TheTrustedCaAndTheCertificatesOwnNameGetThePage) {
  const HttpResponse response = test::HttpGet(board_->BaseUrl() + "/", Trusting(board_->CaFile()));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, test::kTlsBoardPage);
}

struct Refusal {
  const char* name;
  bool otherName;      // the address names the server by a name its certificate is not for
  bool systemStore;    // the system's certificates in place of the test CA's
  const char* bundle;  // in place of the test CA's, when set
  const char* words;   // in libcurl's reason
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class TlsRefusalTest : public TlsVerificationTest, public testing::WithParamInterface<Refusal> {};

TEST_P(TlsRefusalTest, IsACertificateError) {
  const Refusal& refusal = GetParam();
  const std::string url = (refusal.otherName ? board_->OtherNameUrl() : board_->BaseUrl()) + "/";
  std::optional<TransferError> failure;
  try {
    const char* bundle = refusal.bundle != nullptr ? refusal.bundle : board_->CaFile();
    test::HttpGet(url, Trusting(refusal.systemStore ? nullptr : bundle));
  } catch (const TransferError& error) {
    failure = error;
  }
  ASSERT_TRUE(failure.has_value()) << "the page came through";
  EXPECT_EQ(failure->kind(), TransferError::Kind::Certificate) << failure->what();
  EXPECT_THAT(failure->reason(), HasSubstr(refusal.words));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TlsRefusalTest,
    testing::Values(Refusal{"NotForTheName", true, false, nullptr, "localhost"},
                    Refusal{"UnknownCa", false, true, nullptr, "certificate"},
                    Refusal{"MissingBundle", false, false, "/nonexistent/bundle.pem",
                            "bundle.pem"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovrik
