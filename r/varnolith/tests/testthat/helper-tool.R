## The tool named by VARNOLITH_TOOL, or on the PATH.
tool_path <- function() {
    tool <- Sys.getenv("VARNOLITH_TOOL")
    if (!nzchar(tool)) tool <- unname(Sys.which("varnolith"))
    tool
}
