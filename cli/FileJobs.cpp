/*
 * Runs numbered jobs either one after another on the calling thread or on a pool of threads that
 * share one Batch. Building the Batch works out, from the files each job touches, which earlier
 * jobs it must wait for. Each pool thread then takes the first ready job, runs it and queues its
 * lines in the job, while the calling thread drains those queues in order and reports progress.
 * One mutex guards the jobs' state, apart from the atomic shares, and one condition variable wakes
 * both sides. The threads are joined before the Batch goes away.
 */
#include "FileJobs.h"

#include "FileNames.h"
#include "FileSystem.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace tolvane::cli {

namespace {

    // The longest pause between two progress calls; a notification ends it sooner.
    constexpr auto progressEvery = std::chrono::milliseconds(100);

    std::string identityText(const FileIdentity &identity)
    {
        return std::to_string(identity.device) + ":" + std::to_string(identity.file);
    }

    // What tells the file `fullName` from others, as far as the system can say: the file itself
    // when it is there (whatever link or name leads to it), and its folder and name, for a file
    // still to be written.
    std::vector<std::string> keysOf(const std::string &fullName)
    {
        // A file that exists gives two keys, one still to be written only the second. Keys are
        // taken before the pool starts, so a file that an earlier job will create is matched by
        // its name key.
        std::vector<std::string> keys;
        if (const std::optional<FileIdentity> identity = fileIdentity(fullName))
            keys.push_back("file " + identityText(*identity));
        std::string name = extractFileName(fullName);
#ifdef _WIN32
        // Windows' file systems match names without case (ASCII's at least).
        std::transform(name.begin(), name.end(), name.begin(),
            [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
#endif
        const std::string folder = extractFilePath(fullName);
        // The folder counts by identity, so two spellings of one folder give the same key. An
        // empty folder means the current one. If the folder cannot be identified, the full name as
        // written has to do.
        if (const std::optional<FileIdentity> identity
            = fileIdentity(folder.empty() ? std::string(".") : folder))
            keys.push_back("name " + identityText(*identity) + " " + name);
        else
            keys.push_back("path " + fullName);
        return keys;
    }

    struct Line {
        enum class Kind { Out, Error, ErrorOnce } kind;
        std::string text;
    };

    struct Job {
        std::vector<std::size_t> after; // the earlier jobs that touch a file of this one's
        bool started = false;
        bool done = false;
        bool normal = false;
        std::vector<Line> lines;
        std::size_t printed = 0; // of lines
        // Atomic because the running job stores it without the mutex while the printing thread
        // reads it. This also makes Job immovable, so the vector of jobs gets its size once and
        // never grows.
        std::atomic<double> share { 0.0 };
    };

    class Batch {
    public:
        Batch(std::size_t count, const FileJobs &work)
            : m_work(work)
            , m_jobs(count)
        {
            // Each job waits for the last earlier one that touches any file it touches.
            std::map<std::string, std::size_t> lastToTouch;
            // If jobs 0, 1 and 2 all touch one file, 1 waits for 0 and 2 only for 1, which is
            // enough since 1 cannot start before 0 is done. Waits point only to lower indexes, so
            // they cannot form a circle.
            for (std::size_t index = 0; index < count; ++index) {
                std::vector<std::size_t> &after = m_jobs[index].after;
                for (const std::string &name : work.touched(index)) {
                    for (const std::string &key : keysOf(name)) {
                        const auto [at, fresh] = lastToTouch.emplace(key, index);
                        if (!fresh) {
                            // One job may meet the same key twice, as when its output is its
                            // input. Without this test it would wait for itself and never start.
                            if (at->second != index)
                                after.push_back(at->second);
                            at->second = index;
                        }
                    }
                }
                // Two jobs may share several files; sorting brings the repeats together, as unique
                // drops only neighbours.
                std::sort(after.begin(), after.end());
                after.erase(std::unique(after.begin(), after.end()), after.end());
            }
        }

        void work()
        {
            for (;;) {
                std::size_t index = 0;
                {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    // Sleeps while jobs remain but each still waits for an earlier one.
                    m_changed.wait(lock, [&] { return nextReady(index) || allStarted(); });
                    if (!nextReady(index))
                        return;
                    // Set under the same lock as the search, so no two threads take one job.
                    m_jobs[index].started = true;
                }
                Job &job = m_jobs[index];
                const Printer print {
                    [this, index](const std::string &text) { add(index, Line::Kind::Out, text); },
                    [this, index](const std::string &text) { add(index, Line::Kind::Error, text); },
                    [this, index](
                        const std::string &text) { add(index, Line::Kind::ErrorOnce, text); },
                };
                // Runs without the mutex, so that jobs overlap and add() can lock it for each
                // line.
                const bool normal
                    = m_work.run(index, print, [&job](double share) { job.share.store(share); });
                std::lock_guard<std::mutex> lock(m_mutex);
                job.done = true;
                job.normal = normal;
                // Wakes all, since one finished job may free several others and the printing
                // thread waits on the same condition.
                m_changed.notify_all();
            }
        }

        // Prints every job's lines in FILE order, as they come, until the last job is done;
        // true when every job ended normally.
        bool print(const Printer &print)
        {
            bool allNormal = true;
            std::unique_lock<std::mutex> lock(m_mutex);
            while (m_printing < m_jobs.size()) {
                Job &job = m_jobs[m_printing];
                if (job.printed < job.lines.size()) {
                    // The line is moved out before unlocking, because the job may add lines
                    // meanwhile and make the vector reallocate.
                    const Line line = std::move(job.lines[job.printed++]);
                    lock.unlock();
                    if (m_work.beforeLine)
                        m_work.beforeLine();
                    switch (line.kind) {
                    case Line::Kind::Out:
                        print.out(line.text);
                        break;
                    case Line::Kind::Error:
                        print.error(line.text);
                        break;
                    case Line::Kind::ErrorOnce:
                        print.errorOnce(line.text);
                        break;
                    }
                    lock.lock();
                    continue;
                }
                // Reached only with the queue empty, so a finished job is left behind only once
                // its last line is out.
                if (job.done) {
                    allNormal = allNormal && job.normal;
                    std::vector<Line>().swap(job.lines);
                    ++m_printing;
                    continue;
                }
                if (!m_work.progress) {
                    // Needs no predicate: the loop checks everything again after any wakeup.
                    m_changed.wait(lock);
                    continue;
                }
                std::size_t done = 0;
                double shares = 0.0;
                // With four jobs, job 0 printed, job 1 halfway, job 2 done and job 3 not started,
                // done comes to 2 and the share to (2 + 0.5) / 4 = 0.625.
                for (std::size_t index = m_printing; index < m_jobs.size(); ++index) {
                    if (m_jobs[index].done)
                        ++done;
                    else if (m_jobs[index].started)
                        shares += m_jobs[index].share.load();
                }
                done += m_printing;
                lock.unlock();
                m_work.progress(done,
                    (static_cast<double>(done) + shares) / static_cast<double>(m_jobs.size()));
                lock.lock();
                // A notification sent while the mutex was free for the progress call is missed, so
                // the wait has to be timed; such a line is picked up after this pause at the
                // latest.
                m_changed.wait_for(lock, progressEvery);
            }
            return allNormal;
        }

    private:
        void add(std::size_t index, Line::Kind kind, const std::string &text)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs[index].lines.push_back(Line { kind, text });
            // Lines of later jobs need no wakeup; print() finds them when it gets there.
            if (index == m_printing)
                m_changed.notify_all();
        }

        // Under m_mutex: the first job not started whose earlier jobs are done.
        bool nextReady(std::size_t &index)
        {
            // Started jobs never go back, so this index only moves forward and the search skips
            // the finished front of the list.
            while (m_firstUnstarted < m_jobs.size() && m_jobs[m_firstUnstarted].started)
                ++m_firstUnstarted;
            for (std::size_t at = m_firstUnstarted; at < m_jobs.size(); ++at) {
                const Job &job = m_jobs[at];
                if (!job.started
                    && std::all_of(job.after.begin(), job.after.end(),
                        [this](std::size_t earlier) { return m_jobs[earlier].done; })) {
                    index = at;
                    return true;
                }
            }
            return false;
        }
        bool allStarted()
        {
            std::size_t index = 0;
            // nextReady() must come first, as it brings m_firstUnstarted up to date.
            return !nextReady(index) && m_firstUnstarted == m_jobs.size();
        }

        const FileJobs &m_work;
        std::mutex m_mutex;
        std::condition_variable m_changed;
        std::vector<Job> m_jobs;
        std::size_t m_firstUnstarted = 0;
        std::size_t m_printing = 0; // the first job whose lines are not all printed
    };

    // One FILE after another on the calling thread, each line printed as it comes.
    bool runInTurn(std::size_t count, const FileJobs &work, const Printer &print)
    {
        // The returned function keeps the address of its target, so the caller's Printer has to
        // outlive it.
        const auto line = [&work](const std::function<void(const std::string &)> &to) {
            return [&work, target = &to](const std::string &text) {
                if (work.beforeLine)
                    work.beforeLine();
                (*target)(text);
            };
        };
        const Printer each { line(print.out), line(print.error), line(print.errorOnce) };
        bool allNormal = true;
        for (std::size_t index = 0; index < count; ++index) {
            // Halfway through the second of four jobs this gives (1 + 0.5) / 4 = 0.375.
            const auto progress = [&work, index, count](double share) {
                if (work.progress)
                    work.progress(
                        index, (static_cast<double>(index) + share) / static_cast<double>(count));
            };
            // A job that fails does not stop the later ones.
            if (!work.run(index, each, progress))
                allNormal = false;
        }
        return allNormal;
    }

} // namespace

// hardware_concurrency() may return 0 when the number is unknown; the clamp turns that into 1.
unsigned defaultJobs() { return std::clamp(std::thread::hardware_concurrency(), 1u, mostJobs); }

bool runFileJobs(std::size_t count, unsigned jobs, const FileJobs &work, const Printer &print)
{
    if (jobs <= 1 || count <= 1)
        return runInTurn(count, work, print);
    Batch batch(count, work);
    std::vector<std::thread> threads;
    const std::size_t threadCount = std::min<std::size_t>(jobs, count);
    try {
        for (std::size_t i = 0; i < threadCount; ++i)
            threads.emplace_back([&batch] { batch.work(); });
    } catch (const std::system_error &) {
        // No more threads (a limit of processes, or of memory for their stacks): those made
        // share the jobs, or with none the FILEs go one after the other.
        if (threads.empty())
            return runInTurn(count, work, print);
    }
    const bool allNormal = batch.print(print);
    // print() returns once every job is done, but a thread may still be leaving work(), so each is
    // joined before the batch is destroyed.
    for (std::thread &thread : threads)
        thread.join();
    return allNormal;
}

} // namespace tolvane::cli
