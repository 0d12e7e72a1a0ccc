// Passwords of a records database never reach a message: the ways a connection text can hold
// one, and the client library's habit of quoting the part it could not parse.

#include <gtest/gtest.h>

#include <string>

#include "records/postgres_store.h"
#include "records/secret_mask.h"

namespace dorvel {
namespace {

struct MaskCase {
    const char* name;
    std::string text;
    std::string location;  // the connection text the message is about
    std::string expected;
};

class Masks : public testing::TestWithParam<MaskCase> {};

TEST_P(Masks, LeaveNoPasswordInTheText) {
    EXPECT_EQ(MaskSecrets(GetParam().text, GetParam().location), GetParam().expected);
}

const std::string kUserinfo = "postgresql://line:s3cret@db.example/records";
const std::string kBadEscape = "postgresql://line:s3cret%zz@db.example/records";
const std::string kParameter = "postgresql://line@db.example/records?password=hunter2&sslmode=off";

INSTANTIATE_TEST_SUITE_P(
    Records, Masks,
    testing::Values(
        MaskCase{"UserinfoInTheText", "cannot open " + kUserinfo, kUserinfo,
                 "cannot open postgresql://line:***@db.example/records"},
        MaskCase{"QuotedTokenOfTheClientLibrary", "invalid percent-encoded token: \"s3cret%zz\"",
                 kBadEscape, "invalid percent-encoded token: \"***\""},
        MaskCase{"DecodedPasswordQuoted", "password \"p@ss\" refused",
                 "postgresql://line:p%40ss@db.example/records", "password \"***\" refused"},
        MaskCase{"UrlParameter", kParameter, kParameter,
                 "postgresql://line@db.example/records?password=***&sslmode=off"},
        MaskCase{"ParameterAsLastOne", "x?sslmode=off&password=hunter2", "",
                 "x?sslmode=off&password=***"},
        MaskCase{"KeywordFormQuoted", "host=db password='a b\\'c' dbname=r", "",
                 "host=db password=*** dbname=r"},
        MaskCase{"KeywordFormSpaced", "host=db PASSWORD = hunter2 dbname=r", "",
                 "host=db PASSWORD = *** dbname=r"},
        MaskCase{"TwoLocationsInOneMessage",
                 "a second records database (postgresql://a:one@h/d after postgresql://b:two@h/d)",
                 "",
                 "a second records database (postgresql://a:***@h/d after "
                 "postgresql://b:***@h/d)"},
        MaskCase{"PasswordWithAnAt", "postgresql://line:p@ss@db/records", "",
                 "postgresql://line:***@db/records"},
        MaskCase{"NoPassword", "postgresql://line@db.example/records: timeout",
                 "postgresql://line@db.example/records",
                 "postgresql://line@db.example/records: timeout"},
        MaskCase{"SqliteFileWithColons", "/srv/records: a:b@c.db", "/srv/records: a:b@c.db",
                 "/srv/records: a:b@c.db"}),
    [](const testing::TestParamInfo<MaskCase>& row) { return std::string(row.param.name); });

TEST(WithoutPassword, NamesTheDatabaseWithNeitherKindOfPassword) {
    EXPECT_EQ(WithoutPassword(kUserinfo), "postgresql://line@db.example/records");
    EXPECT_EQ(WithoutPassword(kParameter),
              "postgresql://line@db.example/records?password=***&sslmode=off");
}

}  // namespace
}  // namespace dorvel
