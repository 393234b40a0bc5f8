// (l) A trivial program: start-up to exit.
int main(void)
{
    return 0;
}
