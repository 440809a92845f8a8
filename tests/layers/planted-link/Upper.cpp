// The higher library: its plain service is what the lower one may not call; the client interface is
// its to define; its own call downward is fine.
#include "tests/layers/planted-link/PlantedClient.h"

int PlantedLowestService(int value);

int PlantedUpperService(int value)
{
    return PlantedLowestService(value) * 2;
}

int PlantedClient::Lend(int value)
{
    return value - 1;
}
