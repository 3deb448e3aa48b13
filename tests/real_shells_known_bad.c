/* Stand-ins for the program, each with one mistake that the real-shells
 * test must catch: it shows the dialogue for the answers 2 and 90 as the
 * program does, then, by the MISTAKE it is compiled with,
 *
 *   1 leaves_the_key_mode   switches the terminal as the key wait does and
 *                           ends without giving it back
 *   2 takes_a_byte          reads one byte of the terminal's next line
 *   3 stays_running         sleeps on after its result
 *   4 leaves_echo_off       turns the terminal's echo off and ends
 *   5 never_notices         waits for a key with a plain blocking read,
 *                           never looking whether the terminal is still its
 *                           own, and gives the mode back only after it
 *   6 flushes_input         waits for a key as 5 does, but switches the
 *                           terminal with TCSAFLUSH both ways, and gives it
 *                           back a moment after the key, as a wait for the
 *                           rest of a sequence would
 *   7 reads_ahead           waits for a key as 5 does, with its answers
 *                           read through stdio, as every stand-in reads
 *                           them, so that a read takes all that waits in
 *                           the terminal
 *   8 takes_what_follows_esc  waits for a key as 5 does, and after Esc
 *                           takes the next byte too when one comes within
 *                           50 ms, as one Alt key
 *
 * Every stand-in but 7 reads its answers through stdio too; the cases that
 * catch them type their answers a line at a time, which a terminal in line
 * mode hands over one line per read.
 */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

static void show_the_dialogue(void)
{
    double width = 0;
    double angle = 0;
    fputs("Gravierstichel Eintauchtiefen-Berechnung\n\nBitte Gewollte Gravurbreite in 'mm' eingeben: ", stdout);
    fflush(stdout);
    (void)scanf("%lf", &width);
    fputs("\nBitte Spitzenwinkel in 'Grad' eingeben: ", stdout);
    fflush(stdout);
    (void)scanf("%lf", &angle);
    fputs("\n\nEintauchtiefe in 'mm' : 1.00", stdout);
    fflush(stdout);
}

static void switch_to_key_mode(int tty, struct termios *saved, int when)
{
    struct termios raw;
    tcgetattr(tty, saved);
    raw = *saved;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(tty, when, &raw);
}

int main(void)
{
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    struct termios saved;
    char key = 0;
    show_the_dialogue();
    if (tty < 0) {
        return 0;
    }
    switch (MISTAKE) {
    case 1:
        switch_to_key_mode(tty, &saved, TCSANOW);
        break;
    case 2:
        (void)read(tty, &key, 1);
        break;
    case 3:
        sleep(30);
        break;
    case 4:
        tcgetattr(tty, &saved);
        saved.c_lflag &= ~(tcflag_t)ECHO;
        tcsetattr(tty, TCSANOW, &saved);
        break;
    case 5:
    case 7:
        switch_to_key_mode(tty, &saved, TCSANOW);
        (void)read(tty, &key, 1);
        tcsetattr(tty, TCSANOW, &saved);
        break;
    case 8: {
        struct pollfd next = {tty, POLLIN, 0};
        switch_to_key_mode(tty, &saved, TCSANOW);
        (void)read(tty, &key, 1);
        if (key == 0x1b && poll(&next, 1, 50) > 0) {
            (void)read(tty, &key, 1);
        }
        tcsetattr(tty, TCSANOW, &saved);
        break;
    }
    case 6:
        switch_to_key_mode(tty, &saved, TCSAFLUSH);
        (void)read(tty, &key, 1);
        usleep(100000);
        tcsetattr(tty, TCSAFLUSH, &saved);
        break;
    }
    return 0;
}
