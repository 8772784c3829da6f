#include "kelvra-sim/panel_session.h"

#include <future>
#include <sstream>
#include <string_view>

#include "kelvra-sim/panel_state.h"
#include "kelvra-sim/screen_picture.h"
#include "kelvra-sim/screen_runs.h"
#include "kelvra-sim/script_arguments.h"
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
// Why a job posted to a panel that has stopped fails.
constexpr char kStopped[] = "the panel has stopped";

SimOptions InRealTime(SimOptions options) {
    options.realtime = true;
    return options;
}

// Relies on each answer starting a line of its own: "= highlight 2" gives "highlight 2", and other
// lines are skipped.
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
}  // namespace

PanelSession::PanelSession(const SimOptions& options, OutputEcho& echo)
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
      commands_(BuildCommandTable()),
      recording_(options_) {
    context_->WatchWaits({[this] { return endRequested_.load(); }, [this] { RunPictures(); }});
    commands_.SetUpMachine(*context_);
    if (!options_.settingsFile.empty()) {
        // The file is part of the recording, so the replay needs no host file.
        const std::optional<std::vector<std::uint8_t>> bytes =
            context_->machine().files().ReadFile(context_->options().exeDir + L"Settings.ini");
        if (bytes)
            recording_.Add(0, SettingsCommand(std::string(bytes->begin(), bytes->end())));
    }
    lastCommandEndMs_ = context_->machine().scheduler().NowMs();
    Observe();
}

void PanelSession::RunOpening(std::istream& script, const std::string& sourceName) {
    ScriptReader reader(script);
    while (!endRequested_) {
        const std::optional<ScriptLine> line = reader.Next();
        if (!line)
            break;
        const std::string where = sourceName + ":" + std::to_string(line->number) + ": ";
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
        std::optional<Job> job;
        const bool stop = scheduler.RunOutside([&] {
            std::unique_lock lock(jobMutex_);
            jobPosted_.wait_for(lock, kObserveInterval,
                                [this] { return stopping_ || outputGrew_ || !jobs_.empty(); });
            outputGrew_ = false;
            if (stopping_)
                return true;
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            return false;
        });
        if (stop)
            break;
        if (job)
            RunJob(*job);
        Observe();
    }
    {
        const std::lock_guard lock(jobMutex_);
        for (const Job& job : jobs_)
            job.done->set_exception(std::make_exception_ptr(std::runtime_error(kStopped)));
        jobs_.clear();
    }
    context_->EndAllInstances();
}

void PanelSession::Stop() {
    endRequested_ = true;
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

void PanelSession::RunOnPanel(bool command, const std::function<void()>& work) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    {
        const std::lock_guard lock(jobMutex_);
        if (stopping_)
            throw std::runtime_error(kStopped);
        jobs_.push_back({command, work, &done});
    }
    jobPosted_.notify_all();
    finished.get();
}

void PanelSession::RunJob(const Job& job) {
    try {
        job.work();
        // What the job changed is seen before its answer, so that the page's wait for the
        // change returns along with it.
        Observe();
        job.done->set_value();
    } catch (...) {
        job.done->set_exception(std::current_exception());
    }
}

void PanelSession::RunPictures() {
    std::vector<Job> pictures;
    {
        const std::lock_guard lock(jobMutex_);
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            if (it->command) {
                ++it;
                continue;
            }
            pictures.push_back(std::move(*it));
            it = jobs_.erase(it);
        }
    }
    for (const Job& picture : pictures)
        RunJob(picture);
    Observe();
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
    if (line->words[0] == "wait" && line->words.size() == 2) {
        const std::optional<std::uint32_t> milliseconds = ParseUnsigned(line->words[1]);
        if (milliseconds && *milliseconds > kLongestPageWaitMs) {
            return {{},
                    "a wait from the page lasts at most " + std::to_string(kLongestPageWaitMs) +
                        " ms, not '" + line->words[1] + "'; a longer one belongs in a script"};
        }
    }
    CommandOutcome outcome;
    RunOnPanel(true, [&] { outcome = RunAndRecord(*line); });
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
        recording_.Add(startMs > lastCommandEndMs_ ? startMs - lastCommandEndMs_ : 0,
                       RecordedText(line));
        lastCommandEndMs_ = machine.scheduler().NowMs();
    }
    return outcome;
}

ScreenPicture PanelSession::Screen() {
    std::shared_ptr<sim::CairoSurface> screen;
    ScreenPicture picture;
    RunOnPanel(false, [&] {
        try {
            screen = ComposeScreenPicture(*context_);
        } catch (const ScriptError& error) {
            picture.refusal = error.what();
        }
    });
    if (screen)
        picture.runs = EncodeScreenRuns(*screen);
    return picture;
}

void PanelSession::Observe() {
    const std::size_t logSize = context_->machine().ioSpace().log().size();
    // A log shorter than a mark has been emptied, so both marks return to its start.
    if (logSize < pendingPortLogStart_ || logSize < portLogStart_) {
        // "ec log" took the accesses.
        pendingPortLogStart_ = 0;
        portLogStart_ = 0;
    }
    // Keeps the last accesses in view through commands that make none. With 10 entries and a
    // command adding 4, the start becomes 10; a following command without accesses sets the mark
    // to 14, the size is 14 too, and the start stays 10.
    if (logSize > pendingPortLogStart_)
        portLogStart_ = pendingPortLogStart_;
    std::string state = DescribePanel(*context_, portLogStart_)
                            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    {
        const std::lock_guard lock(changeMutex_);
        // An equal state gets no new generation, so the regular looks of an idle panel do not wake
        // the page.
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
    // The time since the last command is part of what the page has seen happen.
    const std::uint64_t nowMs = context_->machine().scheduler().NowMs();
    const std::lock_guard lock(changeMutex_);
    return recording_.Script(nowMs > lastCommandEndMs_ ? nowMs - lastCommandEndMs_ : 0);
}

// The caller must hold changeMutex_, which guards the generation.
PanelChange PanelSession::CurrentChange() const {
    return {generation_, log_.size()};
}

PanelChange PanelSession::WaitForChange(const PanelChange& seen, std::chrono::milliseconds limit) {
    std::unique_lock lock(changeMutex_);
    // Tests for a difference, not for growth, so a page with numbers from an earlier run returns
    // at once. After the time limit the caller gets back the numbers it sent.
    changed_.wait_for(lock, limit, [&] {
        const PanelChange now = CurrentChange();
        return stopped_ || now.generation != seen.generation || now.outputSize != seen.outputSize;
    });
    return CurrentChange();
}

}  // namespace kelvra::simrun
