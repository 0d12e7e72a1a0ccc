#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/unit_recorder.h"
#include "image/image_texts.h"

namespace dorvel::cli {

struct ProgramOptions {
    std::string chip;
    std::string file;
    std::string password = image_texts::kDefaultPassword;
    int codeSecurity = 0;
    std::string vid = image_texts::kDefaultVid;
    std::string pid = image_texts::kDefaultPid;
    std::string checkCmd;
    bool rolling = false;
    bool simulated = false;
    std::string simulate;
    std::string trace;
    std::vector<std::string> devices;  // --device, once per unit
    bool all = false;
    int jobs = 0;                       // --jobs: units at once
    bool jobsGiven = false;             // without --jobs, all units at once
    double waitBootLoader = 5.0;        // --wait-bootloader SECONDS
    bool waitGiven = false;             // --wait[=SECONDS]: wait for a unit to be plugged in
    std::string waitText;               // the SECONDS as given; empty: wait until stopped
    std::optional<double> waitSeconds;  // from waitText by CheckOptionForms
    bool repeat = false;                // --repeat: unit after unit until stopped
    bool json = false;
    bool yes = false;
    bool quiet = false;
    bool verbose = false;
    RecordOptions records;
};

// Values the window's boxes could not even hold, and options that contradict each other, are
// refused, never cut or ignored: a script's typo must not program with settings other than the
// ones it named. The IDs go on in the boxes' form, 4 hexadecimal digits without a prefix. The
// message says what to fix; empty when every option can be used.
std::string CheckOptionForms(ProgramOptions& options);

}  // namespace dorvel::cli
