#pragma once
// The served panel: the scenario runner's machine in real time, driven by the thread that built
// it, which runs one posted job at a time (a command of the page, a picture of the screen) and
// between them watches what the page shows for changes. Other threads (the HTTP server's) post
// and wait. While a command lets time pass, the thread still takes the pictures asked for and
// looks for changes, so that the page goes on showing the panel; commands wait for each other.
// Every command that runs is recorded as its scenario line (panel_recording.h).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "kelvra-sim/command_table.h"
#include "kelvra-sim/output_echo.h"
#include "kelvra-sim/output_writer.h"
#include "kelvra-sim/panel_recording.h"
#include "kelvra-sim/scenario_context.h"
#include "kelvra-sim/served_log.h"
#include "kelvra-sim/sim_options.h"

namespace kelvra::simrun {

// The longest `wait` the page may ask for; a longer one belongs in a script.
inline constexpr std::uint32_t kLongestPageWaitMs = 60000;

struct CommandOutcome {
    // The `= ` lines the command answered, without the "= ".
    std::vector<std::string> answers;
    // Why it did not run; empty when it ran.
    std::string error;
};

// The screen for the page: its runs of pixels (screen_runs.h), or why there are none.
struct ScreenPicture {
    std::string runs;
    std::string refusal;
};

// What changed since a caller last looked: the page's state and the length of the output.
struct PanelChange {
    std::uint64_t generation = 0;
    std::size_t outputSize = 0;
};

class PanelSession {
  public:
    // Builds the machine on the calling thread, which must then call Serve. `echo` receives the
    // output as it is written. Throws SetupError as the runner does.
    PanelSession(const SimOptions& options, OutputEcho& echo);
    PanelSession(const PanelSession&) = delete;
    PanelSession& operator=(const PanelSession&) = delete;

    // Runs the opening lines before anything is served, recorded as the page's commands are;
    // throws ScriptError with the source's name and the line number. Stops early once Stop was
    // called.
    void RunOpening(std::istream& script, const std::string& sourceName);
    // Runs posted jobs until Stop; on the building thread. Jobs not run by then fail.
    void Serve();
    // Ends Serve, and every wait of a command under way; from any thread.
    void Stop();

    // --- From the server's threads.
    // Runs one line of the page; commands that write host files or end the run are refused,
    // and so is a wait longer than kLongestPageWaitMs.
    CommandOutcome RunPageCommand(const std::string& line);
    // The whole screen as the compositor draws it now.
    ScreenPicture Screen();
    // The page's state as JSON text, as last seen.
    std::string StateJson() const;
    std::string OutputFrom(std::size_t offset) const { return log_.From(offset); }
    // The recorded scenario as a script.
    std::string Recording() const;
    // Returns once the state or the output differs from `seen`, or after `limit`.
    PanelChange WaitForChange(const PanelChange& seen, std::chrono::milliseconds limit);

  private:
    struct Job {
        // A command changes the machine and waits its turn; a picture only looks at it.
        bool command = false;
        std::function<void()> work;
        std::promise<void>* done = nullptr;
    };

    // Runs `work` on the serving thread and returns when it is done.
    void RunOnPanel(bool command, const std::function<void()>& work);
    // On the serving thread.
    void RunJob(const Job& job);
    // The pictures asked for while a command lets time pass; on the serving thread.
    void RunPictures();
    // Runs the line and records it when it ran; on the serving thread.
    CommandOutcome RunAndRecord(const ScriptLine& line);
    // Looks for changes of what the page shows; on the serving thread.
    void Observe();
    PanelChange CurrentChange() const;

    SimOptions options_;
    mutable std::mutex changeMutex_;
    std::condition_variable changed_;
    // Before the log, which wakes the serving thread from its first write on.
    std::mutex jobMutex_;
    std::condition_variable jobPosted_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    // Set when the output grew since the serving thread last looked for changes.
    bool outputGrew_ = false;
    std::atomic<bool> endRequested_{false};
    ServedLog log_;
    std::ostream logStream_;
    OutputWriter output_;
    std::unique_ptr<ScenarioContext> context_;
    CommandTable commands_;

    // Guarded by changeMutex_.
    bool stopped_ = false;
    std::string state_;
    std::uint64_t generation_ = 0;
    PanelRecording recording_;
    // When the last recorded command ended, in the machine's time.
    std::uint64_t lastCommandEndMs_ = 0;

    // The serving thread's own.
    std::size_t portLogStart_ = 0;
    std::size_t pendingPortLogStart_ = 0;
};

}  // namespace kelvra::simrun
