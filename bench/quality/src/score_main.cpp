// dahq_score: scores the decoder's output for a generated corpus.
//   dahq_score --manifest FILE --results DIR [--csv FILE] [--files-csv FILE]
//              [--plot-data FILE] [--title TEXT] [--clips]
// DIR holds, per manifest id N: N.txt (the decoder's standard output),
// N.rc (its exit status) and N.cpu (user and system CPU seconds).
// --clips prints one line per file instead of the corpus grid (real clips).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "clip_report.h"
#include "manifest.h"
#include "report.h"

using namespace quality;

namespace {

const char* const USAGE =
    "usage: dahq_score --manifest FILE --results DIR [--csv FILE] [--files-csv FILE]\n"
    "                  [--plot-data FILE] [--title TEXT] [--clips]";

bool read_file(const std::string& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    content = buffer.str();
    return true;
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A missing or unreadable status counts as a failed run: a decoder that
// crashed must not look like one that decoded nothing.
FileResult score_one(const ManifestRow& row, const std::string& dir) {
    const std::string base = dir + "/" + std::to_string(row.id);
    std::string hypothesis, status, cpu;
    read_file(base + ".txt", hypothesis);
    int exit_status = -1;
    if (read_file(base + ".rc", status)) std::istringstream(status) >> exit_status;
    const bool ok = exit_status == 0;
    double cpu_s = 0.0;
    if (read_file(base + ".cpu", cpu)) {
        std::istringstream in(cpu);
        double part = 0.0;
        while (in >> part) cpu_s += part;
    }
    return score_file(row, hypothesis, ok, cpu_s);
}

}  // namespace

int main(int argc, char** argv) {
    std::string manifest_path, results_dir, csv_path, files_csv_path, plot_path;
    std::string title = "CW decoding quality";
    bool clips = false;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string option = argv[i];
            if (option == "--help" || option == "-h") {
                std::puts(USAGE);
                return 0;
            }
            if (option == "--clips") {
                clips = true;
                continue;
            }
            if (i + 1 >= argc) throw std::runtime_error("option " + option + " needs a value");
            const std::string value = argv[++i];
            if (option == "--manifest") manifest_path = value;
            else if (option == "--results") results_dir = value;
            else if (option == "--csv") csv_path = value;
            else if (option == "--files-csv") files_csv_path = value;
            else if (option == "--plot-data") plot_path = value;
            else if (option == "--title") title = value;
            else throw std::runtime_error("unknown option " + option);
        }
        if (manifest_path.empty() || results_dir.empty())
            throw std::runtime_error(std::string("--manifest and --results are needed\n") + USAGE);
        std::ifstream manifest(manifest_path);
        if (!manifest) throw std::runtime_error("cannot open " + manifest_path);
        std::vector<FileResult> results;
        for (const ManifestRow& row : read_manifest(manifest)) results.push_back(score_one(row, results_dir));
        if (clips) std::fputs(clip_table(results, title).c_str(), stdout);
        const Report report(std::move(results));
        if (!clips) std::fputs(report.table(title).c_str(), stdout);
        if (!csv_path.empty()) write_file(csv_path, report.csv());
        if (!files_csv_path.empty()) write_file(files_csv_path, report.files_csv());
        if (!plot_path.empty()) write_file(plot_path, report.plot_data());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dahq_score: %s\n", e.what());
        return 1;
    }
}
