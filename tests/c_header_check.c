/* The public header compiles as plain C99, and its functions link. */
#include "varnolith.h"

#include <stdlib.h>

int main(void) {
    NeighbourRecord list[3];
    double heap[3];
    double *ranks;
    double values[3] = {3.0, 1.0, 2.0};
    int ok;
    add_value(list, 0, 2.0, 1);
    add_value(list, 1, 5.0, 2);
    add_double(heap, 0, 1.0);
    add_double(heap, 1, 4.0);
    ranks = rank_transform(values, 3);
    ok = list[0].index == 2 && heap[0] == 4.0 && ranks[0] == 3.0 && ranks[1] == 1.0;
    free(ranks);
    return ok ? 0 : 1;
}
