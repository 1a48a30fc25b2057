#include "listing/line_sink.h"

#include "runtime/io_result.h"
#include "runtime/text_file.h"

namespace tavrik {

void FileSink::put_line(const std::string& line) {
    file_.write(line);
    file_.write_line_end();
    io_check();  // one check for the text and its line end
}

}  // namespace tavrik
