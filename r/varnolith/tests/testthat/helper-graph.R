## A graph file read back as dbf() gives its graph: one edge "from to
## weight" per line, the weight as C prints it ("inf" and "nan" included).
read_graph <- function(path) {
    if (file.info(path)$size == 0)
        return(data.frame(from = character(), to = character(), weight = numeric(),
                          stringsAsFactors = FALSE))
    g <- utils::read.table(path, sep = " ", quote = "", comment.char = "", header = FALSE,
                           colClasses = "character", col.names = c("from", "to", "weight"),
                           na.strings = character(), stringsAsFactors = FALSE)
    weight <- suppressWarnings(as.numeric(g$weight))
    weight[grepl("nan", g$weight, ignore.case = TRUE)] <- NaN
    g$weight <- weight
    g
}
