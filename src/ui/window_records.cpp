// The window's production records: a record for every unit a Start programs, kept only where the
// desktop configuration names a database, and a serial from that database's counter when the
// Start writes a rolling code.
#include <unistd.h>

#include <csignal>

#include "config/config_texts.h"
#include "hid/hid_slots.h"
#include "image/image_buffer.h"
#include "isp/chip_table.h"
#include "isp/session_util.h"
#include "records/postgres_store.h"
#include "records/records_conf.h"
#include "ui/main_window.h"

namespace dorvel {
namespace {

// The file the image came from; a package carries its firmware in the program itself.
std::string FirmwareFile(const ImageLoadState& load) {
    if (!load.loadedPath.empty()) {
        return load.loadedPath;
    }
    char self[4096] = {};
    const ssize_t size = readlink("/proc/self/exe", self, sizeof self - 1);
    return size > 0 ? std::string(self, static_cast<size_t>(size)) : std::string();
}

}  // namespace

void CKR8M631_ISPDlg::RecordsRefusal(const std::string& reason) {
    m_prompts->ShowMessage(kErrorCaption, "Not programmed: " + reason, PromptIcon::kError);
}

bool CKR8M631_ISPDlg::ReadRecordsSetting() {
    m_rollingFromDatabase = false;
    const std::string conf =
        m_services.recordsConf.empty() ? DesktopConfPath() : m_services.recordsConf;
    const ConfigResult read = ReadRecordsDatabase(conf, m_recordsDb);
    if (!read) {
        RecordsRefusal(read.message());
        return false;
    }
    return true;
}

bool CKR8M631_ISPDlg::BeginUnitRecord() {
    m_recorder.reset();
    if (m_recordsDb.empty()) {
        return true;
    }
    // A full disk must show as a failed write, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    SetPostgresOpener(&OpenPostgresStore);
    const int row = m_job->ChipRow();
    const std::string firmware = FirmwareFile(m_load);
    auto recorder = std::make_unique<StationRecorder>();
    std::string error;
    const std::string& chip = m_bPackageMode ? m_load.chipName : m_fileChipName;
    if (!recorder->Open({m_recordsDb, {}, {}}, chip, firmware,
                        WordSum(m_load.image.data(), ImageBuffer::size()), error)) {
        RecordsRefusal(error);
        return false;
    }
    if (m_rollingFromDatabase) {
        SerialCounter counter;
        if (!SerialCounterFor(firmware, m_load.iniPath, row, counter, error)) {
            RecordsRefusal(error);
            return false;
        }
        recorder->UseCounter(counter);
    }
    m_unitFacts = UnitFacts{};
    // The session programs the unit in the first slot.
    m_unitFacts.port = g_hidSlots[0].instanceText;
    if (!recorder->BeforeUnit(m_unitFacts, m_load.image.bytes(), error)) {
        RecordsRefusal(error);
        return false;
    }
    m_recorder = std::move(recorder);
    m_unitStarted = std::chrono::steady_clock::now();
    return true;
}

void CKR8M631_ISPDlg::EndUnitRecord(bool passed) {
    if (!m_recorder) {
        return;
    }
    m_unitFacts.passed = passed;
    m_unitFacts.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_unitStarted).count();
    m_unitFacts.bootLoaderVersion = BootLoaderVersionText(m_ispSession.m_deviceVersion);
    if (!passed && m_job && m_job->Failure() == StartFailure::kRollingAdvance) {
        m_unitFacts.note =
            "programmed, but the rolling code could not be advanced: " + m_job->AdvanceError();
    }
    std::string message;
    const bool kept = m_recorder->AfterUnit(m_unitFacts, message);
    m_recorder.reset();
    if (!kept || !message.empty()) {
        m_log->Write(message);
        m_prompts->ShowMessage(kErrorCaption, message, PromptIcon::kError);
    }
}

void CKR8M631_ISPDlg::AbandonUnitRecord(const std::string& note) {
    if (!m_recorder) {
        return;
    }
    m_unitFacts.note = note;
    m_unitFacts.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_unitStarted).count();
    m_unitFacts.bootLoaderVersion = BootLoaderVersionText(m_ispSession.m_deviceVersion);
    std::string message;
    if (!m_recorder->AbandonUnit(m_unitFacts, message) || !message.empty()) {
        m_log->Write(message);
    }
    m_recorder.reset();
}

}  // namespace dorvel
