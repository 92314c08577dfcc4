## The console goes through R: each case runs a verbose run in a child
## process and compares what reached the process's own streams.
test_that("verbose runs print through R's message stream, which R can silence or divert", {
    setup <- c("library(varnolith)",
               "set.seed(1)",
               "m <- matrix(rnorm(300 * 8), 300, 8, dimnames = list(paste0('g', 1:300), NULL))")
    cases <- list(
        list(code = "invisible(dbf(m, k = 4, verbose = 2))", stderr = "DBF done"),
        list(code = "invisible(suppressMessages(dbf(m, k = 4, verbose = 2)))", stderr = NA),
        list(code = c("con <- file(commandArgs(TRUE)[1], open = 'wt')", "sink(con, type = 'message')",
                      "invisible(dbf(m, k = 4, verbose = 1))", "sink(type = 'message')", "close(con)"),
             stderr = NA, diverted = "Computing distances: done"))
    for (case in cases) {
        diverted <- tempfile()
        r <- run_child(c(setup, case$code), diverted)
        expect_identical(r$status, 0L)
        expect_identical(r$stdout, "")
        if (is.na(case$stderr)) expect_identical(r$stderr, "")
        else expect_match(r$stderr, case$stderr)
        if (!is.null(case$diverted)) {
            text <- paste(readLines(diverted), collapse = "\n")
            expect_match(text, case$diverted)
            expect_match(text, "Genes   core = [0-9]+   extra = 0")
        }
    }
})

test_that("an interrupt stops a run within about a second and leaves no file", {
    skip_on_os("windows")
    dir <- tempfile("interrupt")
    dir.create(dir)
    on.exit(unlink(dir, recursive = TRUE), add = TRUE)
    started <- file.path(dir, "started")
    outcome <- file.path(dir, "outcome")
    graph <- file.path(dir, "graph.txt")
    script <- file.path(dir, "child.R")
    ## A run of many classic simulations on one thread (some 20 s), well under way
    ## when the signal comes.
    writeLines(c(
        "library(varnolith)",
        "files <- commandArgs(TRUE)",
        "set.seed(1)",
        "m <- matrix(rnorm(3000 * 10), 3000, 10, dimnames = list(paste0('g', 1:3000), NULL))",
        "writeLines(as.character(Sys.getpid()), files[1])",
        "r <- tryCatch(dbf(m, null = 'classic', nSimulations = 1000, threads = 1, graphFile = files[3]),",
        "              interrupt = function(e) 'interrupted')",
        "writeLines(if (identical(r, 'interrupted')) 'interrupted' else 'finished', files[2])"),
        script)
    system2(rscript, shQuote(c(script, started, outcome, graph)), wait = FALSE,
            stdout = FALSE, stderr = FALSE, env = child_env())
    deadline <- Sys.time() + 20
    while (!file.exists(started) && Sys.time() < deadline) Sys.sleep(0.05)
    pid <- as.integer(readLines(started))
    on.exit(tools::pskill(pid, tools::SIGKILL), add = TRUE)
    Sys.sleep(1)
    sent <- Sys.time()
    tools::pskill(pid, tools::SIGINT)
    while (!file.exists(outcome) && Sys.time() < deadline) Sys.sleep(0.02)
    waited <- as.numeric(difftime(Sys.time(), sent, units = "secs"))
    expect_true(file.exists(outcome))
    expect_identical(readLines(outcome), "interrupted")
    expect_lt(waited, 1.5)
    expect_false(file.exists(graph))
})
