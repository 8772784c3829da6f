#include "kelvra-sim/panel_session.h"

#include <future>
#include <sstream>
#include <string_view>

#include "base/utf8.h"
#include "kelvra-sim/panel_state.h"
#include "kelvra-sim/screen_runs.h"
#include "kelvra-sim/script_error.h"
#include "kelvra-sim/script_reader.h"
#include "kelvra-sim/settings_text.h"

namespace kelvra::simrun {

namespace {
// How often the serving thread looks for changes while nothing is posted: often enough for a
// fade step to reach the page within a frame or two, rarely enough to cost nothing while idle.
constexpr std::chrono::milliseconds kObserveInterval{40};

// Commands the page cannot run: they write host files or end the run.
constexpr std::string_view kNotFromThePage[] = {"snapshot", "quit"};

SimOptions InRealTime(SimOptions options) {
    options.realtime = true;
    return options;
}

std::vector<std::string> AnswersIn(const std::string& output) {
    std::vector<std::string> answers;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with("= "))
            answers.push_back(line.substr(2));
    }
    return answers;
}

// The line as the recording holds it: a settings file as a here-document, so that the
// scenario shows the file as it was written.
std::string RecordedText(const ScriptLine& line) {
    if (line.words[0] == "settings" && !line.document) {
        if (const std::optional<std::string> bytes = UnescapeSettingsText(line.RestAfter(1)))
            return SettingsCommand(*bytes);
    }
    return line.Script();
}

// The options a replay needs besides the script; the settings file is part of the recording.
std::string ReplayOptions(const SimOptions& options) {
    std::string text;
    if (options.session != 1)
        text += " --session " + std::to_string(options.session);
    if (options.sessionQueryFails)
        text += " --session fail";
    if (options.console)
        text += " --console " + std::to_string(*options.console);
    if (options.versionQueryFails)
        text += " --winver fail";
    else if (options.winverMajor != 6 || options.winverMinor != 2)
        text += " --winver " + std::to_string(options.winverMajor) + "." +
                std::to_string(options.winverMinor);
    if (options.exeDir != SimOptions{}.exeDir)
        text += " --exe-dir '" + ToUtf8(options.exeDir) + "'";
    return text;
}
}  // namespace

PanelSession::PanelSession(const SimOptions& options, std::ostream& echo)
    : options_(InRealTime(options)),
      log_(echo,
           [this] {
               // Taking the lock orders the wake-up after a waiter's look at the size.
               { const std::lock_guard lock(changeMutex_); }
               changed_.notify_all();
               // What is written mostly comes with a change the page shows: look now.
               {
                   const std::lock_guard lock(jobMutex_);
                   outputGrew_ = true;
               }
               jobPosted_.notify_all();
           }),
      logStream_(&log_),
      output_(logStream_),
      context_(std::make_unique<ScenarioContext>(options_, output_)),
      commands_(BuildCommandTable()) {
    commands_.SetUpMachine(*context_);
    if (!options_.settingsFile.empty()) {
        // The file is part of the recording, so the replay needs no host file.
        const std::optional<std::vector<std::uint8_t>> bytes =
            context_->machine().files().ReadFile(context_->options().exeDir + L"Settings.ini");
        if (bytes) {
            recording_.push_back(SettingsCommand(std::string(bytes->begin(), bytes->end())));
        }
    }
    lastCommandEndMs_ = context_->machine().scheduler().NowMs();
    Observe();
}

void PanelSession::RunOpening(std::istream& script) {
    ScriptReader reader(script);
    while (const std::optional<ScriptLine> line = reader.Next()) {
        const std::string where = "line " + std::to_string(line->number) + ": ";
        if (line->words[0] == "quit")
            throw ScriptError(where + "'quit' would end the panel before it is served");
        const CommandOutcome outcome = RunAndRecord(*line);
        if (!outcome.error.empty())
            throw ScriptError(where + outcome.error);
    }
    Observe();
}

void PanelSession::Serve() {
    sim::VirtualScheduler& scheduler = context_->machine().scheduler();
    while (true) {
        std::function<void()> job;
        const bool stop = scheduler.RunOutside([&] {
            std::unique_lock lock(jobMutex_);
            jobPosted_.wait_for(lock, kObserveInterval,
                                [this] { return stopping_ || outputGrew_ || !jobs_.empty(); });
            outputGrew_ = false;
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            return stopping_ && !job;
        });
        if (stop)
            break;
        if (job)
            job();
        Observe();
    }
    context_->EndAllInstances();
}

void PanelSession::Stop() {
    {
        const std::lock_guard lock(jobMutex_);
        stopping_ = true;
    }
    jobPosted_.notify_all();
    {
        // The page's waits return, so that the server can stop without waiting them out.
        const std::lock_guard lock(changeMutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

void PanelSession::RunOnPanel(const std::function<void()>& job) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    {
        const std::lock_guard lock(jobMutex_);
        if (stopping_)
            throw std::runtime_error("the panel has stopped");
        jobs_.push_back([this, &job, &done] {
            try {
                job();
                // What the job changed is seen before its answer, so that the page's wait
                // for the change returns along with it.
                Observe();
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        });
    }
    jobPosted_.notify_all();
    finished.get();
}

CommandOutcome PanelSession::RunPageCommand(const std::string& text) {
    if (text.find_first_of("\r\n") != std::string::npos)
        return {{}, "one command per request"};
    std::istringstream source(text);
    ScriptReader reader(source);
    const std::optional<ScriptLine> line = reader.Next();
    if (!line)
        return {{}, "there is no command on the line"};
    for (const std::string_view refused : kNotFromThePage) {
        if (line->words[0] == refused)
            return {{}, "'" + line->words[0] + "' is not available from the page"};
    }
    CommandOutcome outcome;
    RunOnPanel([&] { outcome = RunAndRecord(*line); });
    return outcome;
}

CommandOutcome PanelSession::RunAndRecord(const ScriptLine& line) {
    sim::VirtualMachine& machine = context_->machine();
    const std::uint64_t startMs = machine.scheduler().NowMs();
    pendingPortLogStart_ = machine.ioSpace().log().size();
    const std::size_t outputBefore = log_.size();
    CommandOutcome outcome;
    try {
        commands_.Run(*context_, line);
    } catch (const std::exception& error) {
        outcome.error = error.what();
    }
    outcome.answers = AnswersIn(log_.From(outputBefore));
    if (outcome.error.empty()) {
        const std::lock_guard lock(changeMutex_);
        if (startMs > lastCommandEndMs_)
            recording_.push_back("wait " + std::to_string(startMs - lastCommandEndMs_));
        recording_.push_back(RecordedText(line));
        lastCommandEndMs_ = machine.scheduler().NowMs();
    }
    return outcome;
}

std::string PanelSession::ScreenRuns() {
    std::shared_ptr<sim::CairoSurface> screen;
    RunOnPanel([&] { screen = context_->machine().graphics().ComposeScreen(); });
    return EncodeScreenRuns(*screen);
}

void PanelSession::Observe() {
    const std::size_t logSize = context_->machine().ioSpace().log().size();
    if (logSize < pendingPortLogStart_ || logSize < portLogStart_) {
        // "ec log" took the accesses.
        pendingPortLogStart_ = 0;
        portLogStart_ = 0;
    }
    if (logSize > pendingPortLogStart_)
        portLogStart_ = pendingPortLogStart_;
    std::string state = DescribePanel(*context_, portLogStart_)
                            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    {
        const std::lock_guard lock(changeMutex_);
        if (state == state_)
            return;
        state_ = std::move(state);
        ++generation_;
    }
    changed_.notify_all();
}

std::string PanelSession::StateJson() const {
    const std::lock_guard lock(changeMutex_);
    return state_;
}

std::string PanelSession::Recording() const {
    std::string script = "# Recorded on the served panel. Replay: kelvra-sim" +
                         ReplayOptions(options_) + " FILE.kss\n";
    // The time since the last command is part of what the page has seen happen.
    const std::uint64_t nowMs = context_->machine().scheduler().NowMs();
    const std::lock_guard lock(changeMutex_);
    for (const std::string& line : recording_)
        script += line + "\n";
    if (nowMs > lastCommandEndMs_)
        script += "wait " + std::to_string(nowMs - lastCommandEndMs_) + "\n";
    return script;
}

PanelChange PanelSession::CurrentChange() const {
    return {generation_, log_.size()};
}

PanelChange PanelSession::WaitForChange(const PanelChange& seen, std::chrono::milliseconds limit) {
    std::unique_lock lock(changeMutex_);
    changed_.wait_for(lock, limit, [&] {
        const PanelChange now = CurrentChange();
        return stopped_ || now.generation != seen.generation || now.outputSize != seen.outputSize;
    });
    return CurrentChange();
}

}  // namespace kelvra::simrun
