// A client interface the lower library declares and the higher one defines.
#pragma once

struct PlantedClient
{
    static int Lend(int value);
};
