/*
 * Runs a throwaway PostgreSQL cluster for a test. The constructor makes a private temporary
 * folder; Start runs initdb and then Restart; Stop kills the server in immediate mode; Restart
 * starts it again on the same data. The destructor stops a cluster that was made and deletes the
 * folder. Every tool goes through Run, which starts in that folder, appends all output to
 * tool.log, and as root drops to uid and gid kNobody by way of setpriv. The server listens only on
 * a Unix socket in the folder, and Uri names that folder as its host.
 */
#include "pg_server.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace dorvel::test {
namespace {

constexpr uid_t kNobody = 65534;

// DORVEL_PG_BIN, when set, replaces the default folder of the server binaries.
std::string BinFolder() {
    const char* given = std::getenv("DORVEL_PG_BIN");
    return given != nullptr ? given : "/usr/lib/postgresql/15/bin";
}

}  // namespace

std::string PgServer::Missing() {
    for (const char* tool : {"initdb", "pg_ctl", "postgres"}) {
        const std::string path = BinFolder() + "/" + tool;
        if (access(path.c_str(), X_OK) != 0) {
            return path + " is missing (Debian package postgresql-15; tools/install-deps)";
        }
    }
    // As root, every tool is run under setpriv, so it must be present as well.
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0) {
        return "/usr/bin/setpriv is missing: the server cannot run as an unprivileged user";
    }
    return {};
}

PgServer::PgServer(bool durable) : m_durable(durable) {
    // mkdtemp rewrites the XXXXXX in place; if it fails, m_folder stays empty and Start returns
    // false.
    char folder[] = "/tmp/dorvel-pg-XXXXXX";
    if (mkdtemp(folder) != nullptr) {
        m_folder = folder;
        if (geteuid() == 0 && chown(folder, kNobody, kNobody) != 0) {
            m_error = "cannot hand " + m_folder + " to nobody";
        }
    }
}

// Stops the server only if initdb ran; the result of Stop is not checked, so an already stopped
// server does no harm.
PgServer::~PgServer() {
    if (m_made) {
        Stop();
    }
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

bool PgServer::Run(const std::string& command) {
    const std::string asUser =
        geteuid() == 0 ? "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups -- " : "";
    const std::string line = "cd " + m_folder + " && " + asUser + BinFolder() + "/" + command +
                             " >>" + m_folder + "/tool.log 2>&1";
    // A non-zero status from either the shell or the tool counts as failure, and the message
    // replaces any earlier one.
    const int status = std::system(line.c_str());
    if (status != 0) {
        m_error = "failed: " + command + " (see " + m_folder + "/tool.log)";
        return false;
    }
    return true;
}

bool PgServer::Start() {
    if (m_folder.empty() || !m_error.empty()) {
        return false;
    }
    if (!Run("initdb -D " + m_folder + "/data -A trust -U postgres --no-sync --no-instructions")) {
        return false;
    }
    m_made = true;
    return Restart();
}

bool PgServer::Restart() {
    // -w waits up to 60 s for the server to accept connections; listen_addresses='' turns off TCP,
    // and fsync is off unless the server was made durable.
    return Run("pg_ctl -D " + m_folder + "/data -w -t 60 -l " + m_folder + "/server.log -o \"-k " +
               m_folder + " -c listen_addresses=''" + (m_durable ? "" : " -c fsync=off") +
               "\" start");
}

bool PgServer::Stop() {
    return Run("pg_ctl -D " + m_folder + "/data -w -m immediate stop");
}

std::string PgServer::Uri() const {
    return "postgresql://postgres@/postgres?host=" + m_folder;
}

}  // namespace dorvel::test
