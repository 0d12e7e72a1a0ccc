#pragma once

// A PostgreSQL server of the test's own: a cluster made with initdb in a private folder and
// reached only on a Unix socket in that folder. initdb refuses root, so as root the server runs
// as the unprivileged user "nobody".

#include <string>

namespace dorvel::test {

class PgServer {
public:
    // `durable`: the server syncs its writes to disk as a production server does; tests leave it
    // off to go faster.
    explicit PgServer(bool durable = false);
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // Why no server can be made here (no server binaries), empty when one can.
    static std::string Missing();

    // Makes the cluster and starts it; false with the reason in Error().
    bool Start();
    bool Stop();  // at once, as a crash or a pulled cable would
    bool Restart();
    const std::string& Error() const { return m_error; }
    // A connection text of its database.
    std::string Uri() const;

private:
    bool Run(const std::string& command);

    std::string m_folder;
    std::string m_error;
    bool m_made = false;
    bool m_durable = false;
};

}  // namespace dorvel::test
