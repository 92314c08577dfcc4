## Child R processes with this package: what only a process's own streams
## show (text that bypasses R's console) and what needs a signal.

rscript <- file.path(R.home("bin"), "Rscript")

child_env <- function() paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))

## Runs `lines` as a script in a child R process; returns its exit status and
## the text of its standard output and error streams.
run_child <- function(lines, args = character()) {
    script <- tempfile(fileext = ".R")
    out <- tempfile()
    err <- tempfile()
    on.exit(unlink(c(script, out, err)))
    writeLines(lines, script)
    status <- system2(rscript, c(shQuote(script), shQuote(args)), stdout = out, stderr = err,
                      env = child_env())
    read <- function(path) {
        size <- file.info(path)$size
        if (is.na(size) || size == 0) "" else readChar(path, size, useBytes = TRUE)
    }
    list(status = status, stdout = read(out), stderr = read(err))
}
