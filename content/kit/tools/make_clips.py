#!/usr/bin/env python3
"""Writes the kit's keyframed clips (content/kit/clips/*.json) from the poses below.

The clips are authored here as poses and little motion functions, then written out as plain
keyframe tracks (format: content/kit/clips/README.md). Run it after changing a pose:
    python3 content/kit/tools/make_clips.py
The output is committed; the game reads only the JSON.

Conventions of the skeleton (every body and the chaser share it):
  * the character faces +z, +x is its right, +y is up; angles are Euler degrees (x, y, z)
    applied z, then x, then y;
  * +x on a bone that points up (Spine, Chest, Neck, Head, Motion) leans it forward; on a
    bone that hangs down (arms, legs) it swings the limb backward; a knee bends with +x on
    LegLower, an elbow with -x on ArmLower;
  * +z on a left arm lifts it sideways (away from the body) when negative, on a right arm
    when positive; +z on Motion leans the whole body to its left;
  * Motion and BoneSkis also carry positions: Motion is an offset of the whole body from the
    character's origin, BoneSkis the place of the ridden board (0 = on the ground).
"""

import json
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "clips")

ROT_BONES = ["Motion", "Hips", "Spine", "Chest", "Neck", "Head",
             "ArmUpperL", "ArmLowerL", "HandL", "ArmUpperR", "ArmLowerR", "HandR",
             "LegUpperL", "LegLowerL", "FootL", "LegUpperR", "LegLowerR", "FootR", "BoneSkis"]
POS_BONES = ["Motion", "BoneSkis"]

# Each bone's parent; a track names its bone by the path of names from the character's root.
PARENTS = {"Motion": None, "Hips": "Motion", "Spine": "Hips", "Chest": "Spine", "Neck": "Chest", "Head": "Neck",
           "ArmUpperL": "Chest", "ArmLowerL": "ArmUpperL", "HandL": "ArmLowerL",
           "ArmUpperR": "Chest", "ArmLowerR": "ArmUpperR", "HandR": "ArmLowerR",
           "LegUpperL": "Hips", "LegLowerL": "LegUpperL", "FootL": "LegLowerL",
           "LegUpperR": "Hips", "LegLowerR": "LegUpperR", "FootR": "LegLowerR", "BoneSkis": None}


def bone_path(bone):
    parent = PARENTS[bone]
    return bone if parent is None else bone_path(parent) + "/" + bone


PATHS = {bone: bone_path(bone) for bone in PARENTS}

BOARD_Y = 0.28        # height of the ridden board's centre above the ground
BOARD_STAND = 0.33    # Motion lift that puts the feet on the board's deck


def mirror_name(name):
    if name.endswith("L") and name[:-1] + "R" in ROT_BONES:
        return name[:-1] + "R"
    if name.endswith("R") and name[:-1] + "L" in ROT_BONES:
        return name[:-1] + "L"
    return name


def mirror_pose(pose):
    """The same pose seen in a mirror across the body's middle plane (left and right swap)."""
    out = {}
    for key, value in pose.items():
        if key.endswith(".pos"):
            bone = key[:-4]
            out[mirror_name(bone) + ".pos"] = (-value[0], value[1], value[2])
        else:
            out[mirror_name(key)] = (value[0], -value[1], -value[2])
    return out


def merge(*poses):
    out = {}
    for p in poses:
        if p:
            out.update(p)
    return out


def add(a, b):
    """Adds pose b's angles and offsets onto pose a."""
    out = dict(a)
    for key, value in b.items():
        base = out.get(key, (0.0, 0.0, 0.0))
        out[key] = tuple(base[i] + value[i] for i in range(3))
    return out


def lerp_pose(a, b, f):
    keys = set(a) | set(b)
    out = {}
    for key in keys:
        va = a.get(key, (0.0, 0.0, 0.0))
        vb = b.get(key, (0.0, 0.0, 0.0))
        out[key] = tuple(va[i] + (vb[i] - va[i]) * f for i in range(3))
    return out


class Clip:
    def __init__(self, length, wrap):
        self.length = length
        self.wrap = wrap
        self.keys = []      # (time, pose)
        self.events = []

    def key(self, t, pose):
        self.keys.append((t, pose))
        return self

    def to_json(self):
        self.keys.sort(key=lambda k: k[0])
        bones_rot = []
        bones_pos = []
        for _, pose in self.keys:
            for key in pose:
                if key.endswith(".pos"):
                    if key[:-4] not in bones_pos:
                        bones_pos.append(key[:-4])
                elif key not in bones_rot:
                    bones_rot.append(key)
        tracks = []
        for bone in ROT_BONES:
            if bone in bones_rot:
                tracks.append({"path": PATHS[bone], "property": "rotation",
                               "keys": squeeze([[r(t, 4), [r(v, 1) for v in pose.get(bone, (0, 0, 0))]]
                                                for t, pose in self.keys])})
            if bone in bones_pos:
                tracks.append({"path": PATHS[bone], "property": "position",
                               "keys": squeeze([[r(t, 4), [r(v, 3) for v in pose.get(bone + ".pos", (0, 0, 0))]]
                                                for t, pose in self.keys])})
        out = {"length": r(self.length, 4), "wrap": self.wrap, "tracks": tracks}
        if self.events:
            out["events"] = self.events
        return out


def squeeze(keys):
    """A track whose value never changes keeps one key."""
    if all(k[1] == keys[0][1] for k in keys):
        return [[0.0, keys[0][1]]]
    return keys


def r(v, digits=2):
    v = round(float(v), digits)
    return 0.0 if v == 0 else v


def cycle(length, wrap, fn, keys=12, start=0.0, end=1.0):
    """A clip sampled from fn(phase 0..1) at evenly spaced keys."""
    clip = Clip(length, wrap)
    for i in range(keys + 1):
        f = start + (end - start) * i / keys
        clip.key(length * i / keys, fn(f))
    return clip


def sequence(length, wrap, steps):
    """A clip from (time, pose) steps."""
    clip = Clip(length, wrap)
    for t, pose in steps:
        clip.key(t, pose)
    return clip


def overlay(clip, pose_fn):
    """A copy of clip with pose_fn(time, pose) applied to every key."""
    out = Clip(clip.length, clip.wrap)
    for t, pose in clip.keys:
        out.key(t, pose_fn(t, dict(pose)))
    return out


def mirrored(clip):
    out = Clip(clip.length, clip.wrap)
    for t, pose in clip.keys:
        out.key(t, mirror_pose(pose))
    return out


S = math.sin
C = math.cos
TAU = 2 * math.pi

# ---------------------------------------------------------------------------------------
# Poses

STAND = {
    "Motion": (0, 0, 0), "Motion.pos": (0, 0, 0),
    "Hips": (0, 0, 0), "Spine": (2, 0, 0), "Chest": (0, 0, 0), "Neck": (0, 0, 0), "Head": (0, 0, 0),
    "ArmUpperL": (0, 0, -6), "ArmLowerL": (-10, 0, 0), "HandL": (0, 0, 0),
    "ArmUpperR": (0, 0, 6), "ArmLowerR": (-10, 0, 0), "HandR": (0, 0, 0),
    "LegUpperL": (0, 0, -2), "LegLowerL": (0, 0, 0), "FootL": (0, 0, 0),
    "LegUpperR": (0, 0, 2), "LegLowerR": (0, 0, 0), "FootR": (0, 0, 0),
    "BoneSkis": (0, 0, 0), "BoneSkis.pos": (0, 0, 0),
}


def run_pose(p, lean=10.0, stride=42.0, arm=45.0, bob=0.05):
    """The run cycle at phase p (0..1): the left foot strikes at 0, the right at 0.5."""
    pose = dict(STAND)
    for side, phase in (("L", p), ("R", p + 0.5)):
        a = TAU * phase
        thigh = -stride * S(a + 0.6)                   # negative swings the thigh forward
        knee = 18 + 78 * max(0.0, C(a + 0.6)) ** 1.3    # the knee folds while the leg swings forward
        sign = -1 if side == "L" else 1
        pose["LegUpper" + side] = (thigh, 0, 2 * sign)
        pose["LegLower" + side] = (knee, 0, 0)
        pose["Foot" + side] = (-8 + 14 * S(a), 0, 0)
        # Arms swing against the legs of their own side.
        pose["ArmUpper" + side] = (arm * S(a + 0.6) - 5, 0, 10 * sign)
        pose["ArmLower" + side] = (-85 - 15 * C(a + 0.6), 0, 0)
    pose["Motion.pos"] = (0, bob * (0.5 + 0.5 * C(2 * TAU * p + 1.2)) - bob, 0)
    pose["Spine"] = (lean, 6 * S(TAU * p), 0)
    pose["Chest"] = (4, -10 * S(TAU * p), 0)
    pose["Hips"] = (0, 10 * S(TAU * p), 0)
    pose["Head"] = (-lean * 0.6, 4 * S(TAU * p), 0)
    return pose


def magnet_arm(pose):
    """The right hand holds the magnet up in front."""
    pose = dict(pose)
    pose["ArmUpperR"] = (-75, 0, 12)
    pose["ArmLowerR"] = (-35, 0, 0)
    pose["HandR"] = (0, 0, 0)
    return pose


def crouch(depth):
    """Knees bent so that the hips drop by about `depth` metres."""
    thigh = -min(100.0, 150 * depth)
    return {"LegUpperL": (thigh, 0, -3), "LegLowerL": (-thigh * 1.7, 0, 0), "FootL": (thigh * 0.7, 0, 0),
            "LegUpperR": (thigh, 0, 3), "LegLowerR": (-thigh * 1.7, 0, 0), "FootR": (thigh * 0.7, 0, 0),
            "Motion.pos": (0, -depth, 0), "Spine": (-thigh * 0.45, 0, 0)}


def leg_drop(thigh, knee):
    """How far the hips sink when the legs bend (the teen body's leg lengths)."""
    up, down, ankle = 0.36, 0.34, 0.07
    return (up + down) - (up * math.cos(math.radians(thigh)) + down * math.cos(math.radians(thigh + knee)))


def board_stance(p=0.0, bank=0.0, low=0.0):
    """Riding the hoverboard: half side-on, knees well bent, arms out; p sways it gently."""
    pose = dict(STAND)
    sway = S(TAU * p)
    thigh = -42 - 70 * low
    knee = 72 + 110 * low
    deck = BOARD_Y + 0.025
    pose.update({
        "Motion.pos": (0, deck - leg_drop(thigh, knee) + 0.015 * sway, 0), "Motion": (0, 0, bank),
        "Hips": (0, 48, 0), "Spine": (14 + 40 * low, -16, 0), "Chest": (6, -18, 0), "Head": (-10, -14, 0),
        "LegUpperL": (thigh, 0, -12), "LegLowerL": (knee, 0, 0), "FootL": (-30 - 40 * low, 0, 8),
        "LegUpperR": (thigh, 0, 12), "LegLowerR": (knee, 0, 0), "FootR": (-30 - 40 * low, 0, -8),
        "ArmUpperL": (-35 + 6 * sway, 0, -48 - 4 * sway), "ArmLowerL": (-35, 0, 0),
        "ArmUpperR": (10 - 6 * sway, 0, 42 + 4 * sway), "ArmLowerR": (-25, 0, 0),
        "BoneSkis.pos": (0, BOARD_Y, 0), "BoneSkis": (0, 0, bank * 0.8),
    })
    return pose


def rocket_pose(p=0.0, bank=0.0):
    """Flying with the jetpack: leaning well forward, legs trailing, hands on the straps."""
    pose = dict(STAND)
    sway = S(TAU * p)
    pose.update({
        "Motion": (38 + 3 * sway, 0, bank), "Motion.pos": (0, 0.1 + 0.05 * sway, 0),
        "Spine": (6, 0, 0), "Chest": (2, 0, 0), "Head": (-40, 0, 0),
        "LegUpperL": (12 + 8 * sway, 0, -4), "LegLowerL": (28 + 10 * sway, 0, 0), "FootL": (40, 0, 0),
        "LegUpperR": (18 - 8 * sway, 0, 4), "LegLowerR": (34 - 10 * sway, 0, 0), "FootR": (40, 0, 0),
        "ArmUpperL": (-20, 0, -18), "ArmLowerL": (-110, 0, 0),
        "ArmUpperR": (-20, 0, 18), "ArmLowerR": (-110, 0, 0),
    })
    return pose


def bike_pose(p=0.0, bank=0.0):
    """Seated on the hoverbike, hands forward on the handlebars."""
    pose = dict(STAND)
    sway = S(TAU * p)
    pose.update({
        "Motion": (0, 0, bank), "Motion.pos": (0, 0.24 + 0.03 * sway, 0),
        "Hips": (-4, 0, 0), "Spine": (24, 0, 0), "Chest": (6, 0, 0), "Head": (-24, 0, 0),
        "LegUpperL": (-78, 0, -10), "LegLowerL": (88, 0, 0), "FootL": (-10, 0, 0),
        "LegUpperR": (-78, 0, 10), "LegLowerR": (88, 0, 0), "FootR": (-10, 0, 0),
        "ArmUpperL": (-62 + 2 * sway, 0, -12), "ArmLowerL": (-22, 0, 0),
        "ArmUpperR": (-62 - 2 * sway, 0, 12), "ArmLowerR": (-22, 0, 0),
    })
    return pose


def air_pose(tuck=0.0, arms_up=0.0):
    """A body in the air: tuck 0 stretched, 1 knees to the chest; arms_up 0 down, 1 overhead."""
    pose = dict(STAND)
    pose.update({
        "LegUpperL": (-15 - 85 * tuck, 0, -6), "LegLowerL": (25 + 100 * tuck, 0, 0), "FootL": (20 - 10 * tuck, 0, 0),
        "LegUpperR": (-5 - 90 * tuck, 0, 6), "LegLowerR": (40 + 90 * tuck, 0, 0), "FootR": (20 - 10 * tuck, 0, 0),
        "ArmUpperL": (-20 - 140 * arms_up, 0, -25 + 10 * arms_up), "ArmLowerL": (-40 + 20 * arms_up, 0, 0),
        "ArmUpperR": (-20 - 140 * arms_up, 0, 25 - 10 * arms_up), "ArmLowerR": (-40 + 20 * arms_up, 0, 0),
        "Spine": (10 + 20 * tuck, 0, 0), "Head": (-10, 0, 0),
    })
    return pose


def hang_pose(p=0.0):
    """Hanging below the balloon from both hands."""
    pose = dict(STAND)
    swing = S(TAU * p)
    pose.update({
        "Motion": (4 * swing, 0, 3 * swing),
        "ArmUpperL": (-170, 0, 8), "ArmLowerL": (-8, 0, 0),
        "ArmUpperR": (-170, 0, -8), "ArmLowerR": (-8, 0, 0),
        "LegUpperL": (-18 + 14 * swing, 0, -4), "LegLowerL": (26 + 10 * swing, 0, 0), "FootL": (30, 0, 0),
        "LegUpperR": (-18 - 14 * swing, 0, 4), "LegLowerR": (26 - 10 * swing, 0, 0), "FootR": (30, 0, 0),
        "Head": (-20, 10 * swing, 0), "Spine": (-4, 0, 0),
    })
    return pose


# ---------------------------------------------------------------------------------------
# Hero clips (lengths are seconds at speed 1; the requests play them faster or slower)

def hero_clips():
    clips = {}
    run_len = 0.46

    clips["hero/runNormal"] = cycle(run_len, "loop", lambda p: run_pose(p))
    clips["hero/runMagnet"] = cycle(run_len, "loop", lambda p: magnet_arm(run_pose(p)))
    clips["hero/runSkis"] = cycle(1.6, "loop", lambda p: board_stance(p), keys=8)
    clips["hero/runSkisMagnet"] = cycle(1.6, "loop", lambda p: magnet_arm(board_stance(p)), keys=8)
    clips["hero/runRocket"] = cycle(1.2, "loop", lambda p: rocket_pose(p), keys=8)
    clips["hero/runRocketMagnet"] = cycle(1.2, "loop", lambda p: magnet_arm(rocket_pose(p)), keys=8)
    clips["hero/runCable"] = cycle(1.4, "loop", lambda p: bike_pose(p), keys=8)
    clips["hero/runCableMagnet"] = cycle(1.4, "loop", lambda p: magnet_arm(bike_pose(p)), keys=8)

    # Bonus road: two joyful strides with both arms up, played once.
    def bonus(p):
        pose = run_pose(p * 2 % 1.0, lean=4)
        pose["ArmUpperL"] = (-165, 0, -22 + 8 * S(TAU * 2 * p))
        pose["ArmUpperR"] = (-165, 0, 22 - 8 * S(TAU * 2 * p))
        pose["ArmLowerL"] = (-15, 0, 0)
        pose["ArmLowerR"] = (-15, 0, 0)
        pose["Head"] = (-14, 0, 0)
        return pose
    clips["hero/runBonus"] = cycle(run_len * 2, "once", bonus, keys=16)

    # Trampoline: a long spread-eagle rise with a forward flip at the top.
    def jumper(p):
        f = min(1.0, p / 0.25)
        pose = lerp_pose(merge(STAND, crouch(0.2)), air_pose(0.0, 1.0), f)
        if p > 0.35:
            q = min(1.0, (p - 0.35) / 0.5)
            pose = lerp_pose(pose, air_pose(1.0, 0.2), min(1.0, q * 3) if q < 0.8 else (1.0 - q) * 5)
            pose["Hips"] = (360 * q, 0, 0)
        return pose
    clips["hero/runJumper"] = cycle(2.0, "once", jumper, keys=20)

    # Jumps: take-off, tuck at the top, legs out for the landing.
    def jump_a(p):
        if p < 0.15:
            return lerp_pose(merge(STAND, crouch(0.12)), air_pose(0.2, 0.3), p / 0.15)
        if p < 0.5:
            return lerp_pose(air_pose(0.2, 0.3), air_pose(0.85, 0.55), (p - 0.15) / 0.35)
        if p < 0.85:
            return lerp_pose(air_pose(0.85, 0.55), air_pose(0.15, 0.15), (p - 0.5) / 0.35)
        return air_pose(0.15, 0.15)

    def jump_b(p):
        # A hurdler's stride: one leg forward, the other folded back, arms wide.
        stride = dict(STAND)
        stride.update({
            "LegUpperL": (-80, 0, -4), "LegLowerL": (12, 0, 0), "FootL": (-10, 0, 0),
            "LegUpperR": (30, 0, 6), "LegLowerR": (95, 0, 0), "FootR": (25, 0, 0),
            "ArmUpperL": (30, 0, -70), "ArmLowerL": (-20, 0, 0),
            "ArmUpperR": (-70, 0, 50), "ArmLowerR": (-30, 0, 0),
            "Spine": (22, 0, 0), "Head": (-16, 0, 0),
        })
        if p < 0.15:
            return lerp_pose(merge(STAND, crouch(0.12)), air_pose(0.2, 0.2), p / 0.15)
        if p < 0.45:
            return lerp_pose(air_pose(0.2, 0.2), stride, (p - 0.15) / 0.3)
        if p < 0.85:
            return lerp_pose(stride, air_pose(0.15, 0.15), (p - 0.45) / 0.4)
        return air_pose(0.15, 0.15)

    clips["hero/jumpNormalA"] = cycle(1.4, "once", jump_a, keys=14)
    clips["hero/jumpNormalB"] = cycle(1.4, "once", jump_b, keys=14)
    clips["hero/jumpMagnet"] = cycle(1.4, "once", lambda p: magnet_arm(jump_a(p)), keys=14)

    # Sneaker jump: forward flips in a loop while the hero soars.
    def flip(p):
        pose = air_pose(1.0, 0.1)
        pose["Hips"] = (360 * p, 0, 0)
        pose["Motion.pos"] = (0, 0.2, 0)
        return pose
    clips["hero/jumpPower"] = cycle(1.2, "loop", flip, keys=12)
    clips["hero/jumpMagnetPower"] = cycle(1.2, "loop", lambda p: magnet_arm(flip(p)), keys=12)

    # Board jumps: a grab with a full turn, and a kick-flip of the board under the feet.
    def feet_on_board(pose, thigh, knee, gap=0.0):
        """Bends both legs and puts the board under the soles (gap metres below them)."""
        for side in "LR":
            pose["LegUpper" + side] = (thigh, 0, -12 if side == "L" else 12)
            pose["LegLower" + side] = (knee, 0, 0)
        sole = pose["Motion.pos"][1] + leg_drop(thigh, knee)
        pose["BoneSkis.pos"] = (0, sole - 0.025 - gap, 0)
        return pose

    def skis_grab(p, turns=1.0):
        pose = board_stance(0)
        grab = S(math.pi * min(1.0, p / 0.8))
        pose["ArmUpperL"] = (-35 + 45 * grab, 0, -48 + 30 * grab)
        pose["ArmLowerL"] = (-35 - 40 * grab, 0, 0)
        pose["Spine"] = (14 + 30 * grab, -16, 0)
        spin = 360 * turns * min(1.0, max(0.0, (p - 0.1) / 0.7))
        pose["Motion"] = (0, spin, 0)
        pose["BoneSkis"] = (0, spin, 0)
        pose["Motion.pos"] = (0, pose["Motion.pos"][1] + 0.12 * grab, 0)
        return feet_on_board(pose, -42 - 45 * grab, 72 + 60 * grab)

    def skis_flip(p):
        pose = board_stance(0)
        lift = S(math.pi * min(1.0, p / 0.85))
        pose["Motion.pos"] = (0, pose["Motion.pos"][1] + 0.25 * lift, 0)
        pose["BoneSkis"] = (0, 0, 360 * min(1.0, max(0.0, (p - 0.15) / 0.6)))
        pose["ArmUpperL"] = (-30, 0, -70 * (0.6 + 0.4 * lift))
        pose["ArmUpperR"] = (-30, 0, 70 * (0.6 + 0.4 * lift))
        return feet_on_board(pose, -42 - 50 * lift, 72 + 70 * lift, gap=0.12 * lift)

    clips["hero/jumpSkisA"] = cycle(1.4, "once", skis_grab, keys=14)
    clips["hero/jumpSkisB"] = cycle(1.4, "once", skis_flip, keys=14)
    clips["hero/jumpSkisPower"] = cycle(1.6, "once", lambda p: skis_grab(p, 2.0), keys=20)
    clips["hero/jumpSkisMagnet"] = cycle(1.4, "once", lambda p: magnet_arm(skis_flip(p)), keys=14)
    clips["hero/jumpSkisMagnetPower"] = cycle(1.6, "once", lambda p: magnet_arm(skis_grab(p, 2.0)), keys=20)

    # Rolls: drop into a tuck, one forward roll, come back up running.
    def roll(p):
        tuck = dict(STAND)
        tuck.update({
            "Motion.pos": (0, -0.42, 0),
            "LegUpperL": (-120, 0, -6), "LegLowerL": (140, 0, 0), "FootL": (10, 0, 0),
            "LegUpperR": (-115, 0, 6), "LegLowerR": (140, 0, 0), "FootR": (10, 0, 0),
            "ArmUpperL": (-70, 0, -10), "ArmLowerL": (-100, 0, 0),
            "ArmUpperR": (-70, 0, 10), "ArmLowerR": (-100, 0, 0),
            "Spine": (35, 0, 0), "Chest": (15, 0, 0), "Head": (20, 0, 0),
        })
        if p < 0.15:
            pose = lerp_pose(run_pose(0.0), tuck, p / 0.15)
        elif p < 0.8:
            pose = dict(tuck)
            pose["Hips"] = (360 * (p - 0.15) / 0.65, 0, 0)
        else:
            pose = lerp_pose(tuck, run_pose(0.0), (p - 0.8) / 0.2)
        return pose
    clips["hero/downNormal"] = cycle(0.62, "once", roll, keys=16)
    clips["hero/downMagnet"] = cycle(0.62, "once", lambda p: magnet_arm(roll(p)), keys=16)

    def skis_duck(p):
        f = S(math.pi * min(1.0, p / 0.9))
        pose = board_stance(0, low=0.22 * f)
        pose["Head"] = (10 * f, -18, 0)
        pose["ArmUpperL"] = (-40 * f, 0, -52 + 20 * f)
        return pose
    clips["hero/downSkis"] = cycle(0.62, "once", skis_duck, keys=10)
    clips["hero/downSkisMagnet"] = cycle(0.62, "once", lambda p: magnet_arm(skis_duck(p)), keys=10)

    # Lane changes (left; the right ones are mirrored): a side step with a lean.
    def step_left(p):
        lean = S(math.pi * p)
        pose = run_pose(0.25 + 0.5 * p)
        pose["Motion"] = (0, -8 * lean, 16 * lean)
        pose["Head"] = (-6, -10 * lean, -10 * lean)
        pose["ArmUpperL"] = (-10, 0, -10 - 40 * lean)
        pose["ArmUpperR"] = (-10, 0, 10 + 20 * lean)
        return pose

    def skis_left(p):
        lean = S(math.pi * p)
        return board_stance(0, bank=22 * lean)

    def rocket_left(p):
        lean = S(math.pi * p)
        return rocket_pose(0, bank=28 * lean)

    def bike_left(p):
        lean = S(math.pi * p)
        return bike_pose(0, bank=24 * lean)

    def bike_left_b(p):
        # A wheelie-like hop while swerving.
        lean = S(math.pi * p)
        pose = bike_pose(0, bank=18 * lean)
        pose["Motion"] = (-12 * lean, -10 * lean, 18 * lean)
        pose["Motion.pos"] = (0, 0.24 + 0.12 * lean, 0)
        return pose

    lefts = {
        "moveNormalLeft": cycle(0.3, "once", step_left, keys=8),
        "moveMagnetLeft": cycle(0.3, "once", lambda p: magnet_arm(step_left(p)), keys=8),
        "moveSkisLeft": cycle(0.3, "once", skis_left, keys=8),
        "moveSkisMagnetLeft": cycle(0.3, "once", lambda p: magnet_arm(skis_left(p)), keys=8),
        "moveRocketLeft": cycle(0.3, "once", rocket_left, keys=8),
        "moveRocketMagnetLeft": cycle(0.3, "once", lambda p: magnet_arm(rocket_left(p)), keys=8),
        "moveCableLeftA": cycle(0.3, "once", bike_left, keys=8),
        "moveCableLeftB": cycle(0.36, "once", bike_left_b, keys=8),
        "moveCableMagnetLeft": cycle(0.3, "once", lambda p: magnet_arm(bike_left(p)), keys=8),
    }
    for name, clip in lefts.items():
        clips["hero/" + name] = clip
        right = name.replace("Left", "Right")
        clips["hero/" + right] = mirrored(clip)
        if "Magnet" in name:
            # Mirroring moves the magnet into the left hand; keep it in the right one.
            clips["hero/" + right] = overlay(mirrored(clip), lambda t, pose: magnet_arm(pose))

    # Wall rides: the board runs up the wall beside the hero, rider leaning off it.
    def wall_left(p):
        f = S(math.pi * min(1.0, p / 0.9)) ** 0.6
        pose = board_stance(0)
        pose["Motion"] = (0, 0, -48 * f)
        pose["Motion.pos"] = (-0.35 * f, pose["Motion.pos"][1] + 0.5 * f, 0)
        pose["BoneSkis"] = (0, 0, -62 * f)
        pose["BoneSkis.pos"] = (-0.55 * f, BOARD_Y + 0.55 * f, 0)
        pose["ArmUpperR"] = (-30, 0, 80 * f + 40)
        pose["ArmUpperL"] = (-20, 0, -30)
        return pose
    clips["hero/wallLeftSkis"] = cycle(0.8, "once", wall_left, keys=10)
    clips["hero/wallRightSkis"] = mirrored(clips["hero/wallLeftSkis"])
    clips["hero/wallLeftSkisMagnet"] = overlay(clips["hero/wallLeftSkis"], lambda t, pose: magnet_arm(pose))
    clips["hero/wallRightSkisMagnet"] = overlay(mirrored(clips["hero/wallLeftSkis"]), lambda t, pose: magnet_arm(pose))

    # Falls: reach the falling pose and hold it until the landing.
    def fall(p, start):
        end = air_pose(0.1, 0.55)
        end["LegUpperL"] = (-30, 0, -8)
        end["LegUpperR"] = (-10, 0, 8)
        end["ArmUpperL"] = (-120 + 30 * S(TAU * p * 2), 0, -40)
        end["ArmUpperR"] = (-120 - 30 * S(TAU * p * 2), 0, 40)
        return lerp_pose(start, end, min(1.0, p * 2.5))
    clips["hero/fallNormal"] = cycle(0.6, "once", lambda p: fall(p, air_pose(0.6, 0.5)), keys=8)
    clips["hero/fallMagnet"] = cycle(0.6, "once", lambda p: magnet_arm(fall(p, air_pose(0.6, 0.5))), keys=8)
    clips["hero/fallSkis"] = cycle(0.6, "once", lambda p: board_stance(p, low=0.12 * min(1.0, p * 3)), keys=8)
    clips["hero/fallSkisMagnet"] = cycle(0.6, "once",
                                         lambda p: magnet_arm(board_stance(p, low=0.12 * min(1.0, p * 3))), keys=8)
    clips["hero/fallRocket"] = cycle(0.8, "once", lambda p: fall(p, rocket_pose(0)), keys=8)
    clips["hero/fallJumper"] = cycle(0.8, "once", lambda p: fall(p, air_pose(1.0, 0.2)), keys=8)
    clips["hero/fallCable"] = cycle(0.8, "once", lambda p: fall(p, bike_pose(0)), keys=8)

    # Crashes.
    def die_front(p):
        # Hits the obstacle face first and topples onto the back.
        hit = dict(STAND)
        hit.update({"ArmUpperL": (-60, 0, -50), "ArmUpperR": (-60, 0, 50), "Head": (-30, 0, 0),
                    "Spine": (-15, 0, 0), "LegUpperL": (-30, 0, -6), "LegUpperR": (-10, 0, 6),
                    "LegLowerL": (30, 0, 0), "LegLowerR": (20, 0, 0)})
        lie = dict(STAND)
        lie.update({"Motion": (-88, 0, 0), "Motion.pos": (0, 0.12, -0.5),
                    "ArmUpperL": (-150, 0, -40), "ArmUpperR": (-140, 0, 50), "ArmLowerL": (-20, 0, 0),
                    "LegUpperL": (-25, 0, -10), "LegLowerL": (35, 0, 0), "LegUpperR": (-5, 0, 8),
                    "Head": (10, 0, 0)})
        if p < 0.2:
            return lerp_pose(run_pose(0), hit, p / 0.2)
        return lerp_pose(hit, lie, min(1.0, (p - 0.2) / 0.6) ** 1.5)

    def die_back(p):
        # Trips and falls flat on the face.
        lie = dict(STAND)
        lie.update({"Motion": (86, 0, 0), "Motion.pos": (0, 0.14, 0.55),
                    "ArmUpperL": (-160, 0, -30), "ArmUpperR": (-150, 0, 35), "ArmLowerL": (-30, 0, 0),
                    "ArmLowerR": (-30, 0, 0), "LegUpperL": (10, 0, -6), "LegLowerL": (40, 0, 0),
                    "LegUpperR": (0, 0, 6), "LegLowerR": (60, 0, 0), "Head": (-40, 0, 0)})
        stumble = run_pose(0.3)
        stumble["Spine"] = (40, 0, 0)
        stumble["ArmUpperL"] = (-90, 0, -30)
        stumble["ArmUpperR"] = (-90, 0, 30)
        if p < 0.3:
            return lerp_pose(run_pose(0), stumble, p / 0.3)
        return lerp_pose(stumble, lie, min(1.0, (p - 0.3) / 0.5) ** 1.5)

    def die_back_scene(p):
        # Bounced off the obstacle back towards the camera, landing on the back.
        q = min(1.0, p / 0.8)
        arc = S(math.pi * q)
        pose = lerp_pose(air_pose(0.5, 0.8), die_front(1.0), q ** 2)
        pose["Motion.pos"] = (0, 0.12 * q + 0.9 * arc, -2.2 * q)
        pose["Motion"] = (-200 * q if q < 0.44 else -88, 0, 0)
        return pose

    def die_catch(p):
        # Caught: stops, sinks to the knees, hands on the head.
        kneel = dict(STAND)
        kneel.update({"Motion.pos": (0, -0.4, 0),
                      "LegUpperL": (-95, 0, -8), "LegLowerL": (175, 0, 0), "FootL": (30, 0, 0),
                      "LegUpperR": (-10, 0, 8), "LegLowerR": (110, 0, 0), "FootR": (30, 0, 0),
                      "ArmUpperL": (-150, 0, -60), "ArmLowerL": (-120, 0, 0),
                      "ArmUpperR": (-150, 0, 60), "ArmLowerR": (-120, 0, 0),
                      "Spine": (20, 0, 0), "Head": (30, 0, 0)})
        if p < 0.3:
            look = run_pose(0.5)
            look["Head"] = (0, 120 * p / 0.3, 0)
            look["Chest"] = (0, 40 * p / 0.3, 0)
            return look
        start = run_pose(0.5)
        start["Head"] = (0, 120, 0)
        start["Chest"] = (0, 40, 0)
        return lerp_pose(start, kneel, min(1.0, (p - 0.3) / 0.5))

    clips["hero/dieFront"] = cycle(1.0, "once", die_front, keys=12)
    clips["hero/dieBack"] = cycle(1.0, "once", die_back, keys=12)
    clips["hero/dieBackScene"] = cycle(1.2, "once", die_back_scene, keys=16)
    clips["hero/dieCatch"] = cycle(1.4, "once", die_catch, keys=14)

    # Balloon: grab the handles and rise, hang while flying, let go and land.
    def balloon_up(p):
        grab = hang_pose(0)
        if p < 0.3:
            reach = merge(STAND, crouch(0.15 * (1 - p / 0.3)))
            return lerp_pose(reach, grab, p / 0.3)
        pose = hang_pose(p)
        pose["Motion.pos"] = (0, 0.3 * (p - 0.3), 0)
        return pose
    clips["hero/balloonUp"] = cycle(1.0, "once", balloon_up, keys=10)
    clips["hero/balloonDriver"] = cycle(2.4, "loop", hang_pose, keys=12)

    def balloon_down(p):
        if p < 0.5:
            return lerp_pose(hang_pose(0), air_pose(0.2, 0.6), p / 0.5)
        land = merge(STAND, crouch(0.2 * S(math.pi * (p - 0.5) / 0.5)))
        return lerp_pose(air_pose(0.2, 0.6), land, min(1.0, (p - 0.5) / 0.25))
    clips["hero/balloonDown"] = cycle(1.0, "once", balloon_down, keys=10)

    # Looking aside after a bounce, still running.
    def see_left(p):
        pose = run_pose(p * 2 % 1.0)
        turn = S(math.pi * min(1.0, p / 0.9))
        pose["Head"] = (-4, -70 * turn, 0)
        pose["Chest"] = (4, -25 * turn, 0)
        return pose
    clips["hero/seeSideLeft"] = cycle(run_len * 2, "once", see_left, keys=16)
    clips["hero/seeSideRight"] = mirrored(clips["hero/seeSideLeft"])

    # Calling the hoverboard: a hop up onto the board that slides in underneath.
    def call_skis(p):
        hop = S(math.pi * min(1.0, p / 0.7))
        if p < 0.7:
            pose = lerp_pose(run_pose(p), air_pose(0.6, 0.4), hop)
            pose["Motion.pos"] = (0, 0.45 * hop + BOARD_STAND * p / 0.7, 0)
        else:
            pose = board_stance(0, low=0.1 * (1 - (p - 0.7) / 0.3))
        pose["BoneSkis.pos"] = (0, BOARD_Y, -1.2 * max(0.0, 1 - p / 0.55))
        pose["BoneSkis"] = (0, 0, 0)
        return pose
    clips["hero/callSkis"] = cycle(0.7, "once", call_skis, keys=12)

    return clips


def idle_pose(p, weight=1.0):
    pose = dict(STAND)
    b = S(TAU * p)
    pose.update({
        "Motion.pos": (0, -0.005 + 0.005 * b, 0), "Hips": (0, 0, 3 * weight),
        "Spine": (2 + 1.5 * b, 0, -2 * weight), "Chest": (0, 0, -1 * weight),
        "Head": (-2 * b, 8 * S(TAU * p * 0.5), 0),
        "ArmUpperL": (2 * b, 0, -7), "ArmUpperR": (-2 * b, 0, 7),
        "LegUpperL": (0, 0, -3 - 2 * weight), "LegUpperR": (0, 0, 2 - 2 * weight), "LegLowerR": (8 * weight, 0, 0),
    })
    return pose


def menu_clips():
    clips = {}
    clips["hero/idleMenu"] = cycle(3.0, "loop", idle_pose, keys=12)

    def wave(p):
        pose = idle_pose(p)
        up = min(1.0, p / 0.15, (1 - p) / 0.15)
        w = S(TAU * 4 * p)
        pose["ArmUpperR"] = (-20 * up, 0, 6 + 140 * up)
        pose["ArmLowerR"] = (-10 - 40 * up, 0, 25 * w * up)
        pose["Head"] = (-4, 10 * up, 4 * up)
        return pose
    clips["hero/actionMenu"] = cycle(2.0, "once", wave, keys=24)

    def oh_no(p):
        jump = S(math.pi * min(1.0, p / 0.35))
        pose = idle_pose(0)
        pose.update({"Motion.pos": (0, 0.18 * jump, -0.15 * min(1.0, p / 0.3)),
                     "ArmUpperL": (-110 * min(1.0, p * 4), 0, -40), "ArmLowerL": (-100 * min(1.0, p * 4), 0, 0),
                     "ArmUpperR": (-110 * min(1.0, p * 4), 0, 40), "ArmLowerR": (-100 * min(1.0, p * 4), 0, 0),
                     "Spine": (-12, 0, 0), "Head": (-15 + 10 * S(TAU * 3 * p), 0, 0),
                     "LegUpperL": (-20 * jump, 0, -6), "LegLowerL": (40 * jump, 0, 0)})
        if p > 0.75:
            pose = lerp_pose(pose, idle_pose(0), (p - 0.75) / 0.25)
        return pose
    clips["hero/ohNoMenu"] = cycle(1.3, "once", oh_no, keys=16)

    # Actions of their own for some characters.
    def kick(p):
        pose = idle_pose(0)
        guard = {"ArmUpperL": (-60, 0, -20), "ArmLowerL": (-110, 0, 0),
                 "ArmUpperR": (-50, 0, 20), "ArmLowerR": (-120, 0, 0)}
        pose.update(guard)
        k = S(math.pi * min(1.0, max(0.0, (p - 0.2) / 0.5)))
        pose["LegUpperR"] = (-100 * k, 0, 10 + 30 * k)
        pose["LegLowerR"] = (80 * (1 - k) * min(1.0, p * 5), 0, 0)
        pose["Hips"] = (0, -40 * k, 0)
        pose["Spine"] = (-10 * k, 20 * k, -12 * k)
        pose["Motion.pos"] = (0, -0.05 * k, 0)
        return pose
    clips["hero/actionMenuKick"] = cycle(1.6, "once", kick, keys=16)

    def dance(p):
        pose = idle_pose(0)
        spin = 360 * min(1.0, max(0.0, (p - 0.3) / 0.4))
        pose["Motion"] = (0, spin, 0)
        pose["Hips"] = (0, 0, 8 * S(TAU * 2 * p))
        pose["ArmUpperL"] = (-100, 0, -60 - 30 * S(TAU * 2 * p))
        pose["ArmUpperR"] = (-100, 0, 60 - 30 * S(TAU * 2 * p))
        pose["ArmLowerL"] = (-30, 0, 0)
        pose["ArmLowerR"] = (-30, 0, 0)
        pose["LegLowerL"] = (30 * max(0.0, S(TAU * 2 * p)), 0, 0)
        pose["LegLowerR"] = (30 * max(0.0, -S(TAU * 2 * p)), 0, 0)
        return pose
    clips["hero/actionMenuDance"] = cycle(2.0, "once", dance, keys=24)

    def air_guitar(p):
        pose = idle_pose(0)
        strum = S(TAU * 6 * p)
        pose.update({"ArmUpperL": (-50, -30, -30), "ArmLowerL": (-70, 0, 0),
                     "ArmUpperR": (-20, 0, 30), "ArmLowerR": (-80 - 15 * strum, 0, 0),
                     "Spine": (15 + 8 * S(TAU * 3 * p), 0, 0), "Head": (20 * S(TAU * 3 * p), 0, 0)})
        pose.update(crouch(0.08))
        return pose
    clips["hero/actionMenuGuitar"] = cycle(2.0, "once", air_guitar, keys=24)

    def party(p):
        pose = idle_pose(0)
        beat = S(TAU * 4 * p)
        pose.update({"ArmUpperL": (-160, 0, -20 - 20 * beat), "ArmUpperR": (-150, 0, 20 - 20 * beat),
                     "ArmLowerL": (-20, 0, 0), "ArmLowerR": (-20, 0, 0),
                     "Hips": (0, 20 * beat, 6 * beat), "Head": (-10, -10 * beat, 0)})
        pose.update(crouch(0.06 + 0.04 * beat))
        return pose
    clips["hero/actionMenuParty"] = cycle(2.0, "once", party, keys=24)

    def summon(p):
        pose = idle_pose(0)
        up = S(math.pi * p)
        pose.update({"ArmUpperL": (-60 - 100 * up, 0, -50), "ArmUpperR": (-60 - 100 * up, 0, 50),
                     "ArmLowerL": (-30, 0, 0), "ArmLowerR": (-30, 0, 0), "Head": (-25 * up, 0, 0),
                     "Spine": (-10 * up, 0, 0), "Motion.pos": (0, 0.12 * up, 0)})
        return pose
    clips["hero/actionMenuSummon"] = cycle(2.0, "once", summon, keys=16)

    def backflip(p):
        pose = idle_pose(0)
        if p < 0.2:
            pose = lerp_pose(idle_pose(0), merge(STAND, crouch(0.2)), p / 0.2)
        elif p < 0.8:
            q = (p - 0.2) / 0.6
            pose = air_pose(min(1.0, S(math.pi * q) * 1.5), 0.4)
            pose["Hips"] = (-360 * q, 0, 0)
            pose["Motion.pos"] = (0, 0.7 * S(math.pi * q), 0)
        else:
            pose = lerp_pose(merge(STAND, crouch(0.15)), idle_pose(0), (p - 0.8) / 0.2)
        return pose
    clips["hero/actionMenuFlip"] = cycle(1.5, "once", backflip, keys=20)

    def talk(p):
        pose = idle_pose(p)
        g = S(TAU * 3 * p)
        pose.update({"ArmUpperL": (-45 - 15 * g, 0, -25), "ArmLowerL": (-70, 0, 20 * g),
                     "ArmUpperR": (-40 + 15 * g, 0, 30), "ArmLowerR": (-80, 0, -20 * g),
                     "Head": (-5 + 5 * g, 15 * S(TAU * p), 6 * g)})
        return pose
    clips["hero/actionMenuTalk"] = cycle(2.2, "once", talk, keys=24)

    def stretch(p):
        pose = idle_pose(0)
        s = S(math.pi * p)
        pose.update({"ArmUpperL": (-170 * s, 0, -10), "ArmUpperR": (-170 * s, 0, 10),
                     "Spine": (-10 * s, 0, 0), "Motion.pos": (0, 0.04 * s, 0),
                     "LegUpperR": (-30 * S(TAU * 2 * p) ** 2, 0, 2), "LegLowerR": (60 * S(TAU * 2 * p) ** 2, 0, 0)})
        return pose
    clips["hero/actionMenuStretch"] = cycle(2.0, "once", stretch, keys=20)

    # Poses for the result pages: stunned, winner, loser.
    def stun(p):
        pose = dict(STAND)
        w = S(TAU * p)
        pose.update({"Motion.pos": (0, -0.5, 0.1),
                     "LegUpperL": (-85, 0, -20), "LegLowerL": (20, 0, 0), "FootL": (-20, 0, 0),
                     "LegUpperR": (-85, 0, 20), "LegLowerR": (25, 0, 0), "FootR": (-20, 0, 0),
                     "ArmUpperL": (15, 0, -30), "ArmLowerL": (-10, 0, 0),
                     "ArmUpperR": (15, 0, 30), "ArmLowerR": (-10, 0, 0),
                     "Spine": (-14 + 4 * w, 0, 6 * w), "Head": (10, 20 * w, 14 * S(TAU * p + 1.2))})
        return pose
    clips["hero/idleStun"] = cycle(2.4, "loop", stun, keys=12)

    def win(p):
        pose = idle_pose(p)
        pump = max(0.0, S(TAU * 2 * p))
        pose.update({"ArmUpperR": (-170, 0, 18), "ArmLowerR": (-20 - 60 * pump, 0, 0),
                     "ArmUpperL": (-30, 0, -40), "ArmLowerL": (-110, 0, 0),
                     "Head": (-15, 0, 0), "Motion.pos": (0, 0.06 * pump, 0)})
        return pose
    clips["hero/idleWin"] = cycle(1.6, "loop", win, keys=16)

    def lose(p):
        pose = idle_pose(p, weight=0.5)
        kick = max(0.0, S(TAU * p)) ** 2
        pose.update({"Head": (35, 0, 0), "Spine": (14, 0, 0), "Chest": (8, 0, 0),
                     "ArmUpperL": (6, 0, -2), "ArmUpperR": (6, 0, 2), "ArmLowerL": (-4, 0, 0), "ArmLowerR": (-4, 0, 0),
                     "LegUpperR": (-25 * kick, 0, 2), "LegLowerR": (10 + 20 * kick, 0, 0)})
        return pose
    clips["hero/idleLose"] = cycle(3.0, "loop", lose, keys=12)
    return clips


# ---------------------------------------------------------------------------------------
# Chaser clips (played at 0.75 of these lengths' speed)

# Elbows out, forearms folded in towards the belt.
HANDS_ON_HIPS = {"ArmUpperL": (-8, 0, -42), "ArmLowerL": (-20, 0, 105), "HandL": (0, 0, 20),
                 "ArmUpperR": (-8, 0, 42), "ArmLowerR": (-20, 0, -105), "HandR": (0, 0, -20)}


def chaser_clips():
    clips = {}
    clips["chaser/run"] = cycle(0.42, "loop", lambda p: run_pose(p, lean=14, stride=38, arm=50, bob=0.06))

    def jump(p):
        if p < 0.2:
            return lerp_pose(merge(STAND, crouch(0.12)), air_pose(0.3, 0.4), p / 0.2)
        if p < 0.7:
            return lerp_pose(air_pose(0.3, 0.4), air_pose(0.6, 0.6), (p - 0.2) / 0.5)
        return lerp_pose(air_pose(0.6, 0.6), air_pose(0.1, 0.2), (p - 0.7) / 0.3)
    clips["chaser/jump"] = cycle(0.9, "once", jump, keys=10)

    def fall(p):
        end = air_pose(0.1, 0.7)
        end["ArmUpperL"] = (-130 + 25 * S(TAU * 2 * p), 0, -35)
        end["ArmUpperR"] = (-130 - 25 * S(TAU * 2 * p), 0, 35)
        return lerp_pose(run_pose(0), end, min(1.0, p * 3))
    clips["chaser/fall"] = cycle(0.6, "once", fall, keys=8)

    def stan(p):
        # Stops short at the crash, hands on the hips, shakes the head.
        stop = dict(STAND)
        stop.update(HANDS_ON_HIPS)
        stop.update({
                     "Spine": (-6, 0, 0), "Head": (8, 25 * S(TAU * 3 * p) * min(1.0, p * 3), 0)})
        if p < 0.25:
            return lerp_pose(run_pose(0), merge(stop, crouch(0.12)), p / 0.25)
        return lerp_pose(merge(stop, crouch(0.12)), stop, min(1.0, (p - 0.25) / 0.3))
    clips["chaser/stan"] = cycle(1.6, "once", stan, keys=16)

    def attack(p):
        # The catch: a lunge forward with both arms out, then a firm grab.
        lunge = dict(STAND)
        lunge.update({"Motion": (25, 0, 0), "Motion.pos": (0, -0.1, 0.6),
                      "ArmUpperL": (-95, 0, -10), "ArmLowerL": (-20, 0, 0),
                      "ArmUpperR": (-95, 0, 10), "ArmLowerR": (-20, 0, 0),
                      "LegUpperL": (-60, 0, -4), "LegLowerL": (50, 0, 0),
                      "LegUpperR": (30, 0, 4), "LegLowerR": (30, 0, 0), "Head": (-20, 0, 0)})
        grab = dict(lunge)
        grab.update({"ArmLowerL": (-70, 0, 0), "ArmLowerR": (-70, 0, 0), "Motion": (12, 0, 0)})
        if p < 0.35:
            return lerp_pose(run_pose(0), lunge, p / 0.35)
        return lerp_pose(lunge, grab, min(1.0, (p - 0.35) / 0.3))
    clips["chaser/attack"] = cycle(1.0, "once", attack, keys=12)

    def idle(p):
        pose = idle_pose(p)
        look = S(TAU * p)
        pose.update(HANDS_ON_HIPS)
        pose.update({"Head": (-4, 35 * look, 0), "Chest": (0, 10 * look, 0)})
        return pose
    clips["chaser/idleStart"] = cycle(4.0, "loop", idle, keys=16)
    return clips


def menu_controllers():
    """One menu graph per character: the idle loops, "TriPlay" plays the character's action once
    and returns to the idle, "TriOhNo" plays the startle."""
    with open(os.path.join(HERE, "..", "characters.json")) as f:
        text = "\n".join(line for line in f if not line.lstrip().startswith("//"))
    roster = json.loads(text)
    defaults = roster["templateDefaults"]
    graphs = {}
    for c in roster["characters"]:
        fields = dict(defaults)
        fields.update(c.get("template", {}))
        clip = lambda field: fields[field][1:]
        graphs["heroMenu/" + fields["idHero"]] = {
            "entry": "IdleMenu",
            "states": [{"name": "IdleMenu", "clip": clip("aniIdleMenu")},
                       {"name": "ActionMenu", "clip": clip("aniActionMenu")},
                       {"name": "OhNoMenu", "clip": clip("aniOhNoMenu")}],
            "transitions": [{"from": "IdleMenu", "to": "ActionMenu", "trigger": "TriPlay"},
                            {"from": "IdleMenu", "to": "OhNoMenu", "trigger": "TriOhNo"},
                            {"from": "ActionMenu", "to": "IdleMenu", "exitTime": 1},
                            {"from": "OhNoMenu", "to": "IdleMenu", "exitTime": 1}],
        }
    return graphs


def write(name, comment, clips, controllers=None):
    """One file in the animation content format: {"comment": ..., "clips": {...}, "controllers": {...}}."""
    out = {key: clip.to_json() for key, clip in clips.items()}
    path = os.path.join(OUT, name)
    with open(path, "w") as f:
        f.write("{\n  \"comment\": " + json.dumps(comment) + ",\n  \"clips\": {\n")
        items = list(out.items())
        for i, (key, clip) in enumerate(items):
            f.write("    " + json.dumps(key) + ": " + json.dumps(clip, separators=(",", ":")))
            f.write(",\n" if i + 1 < len(items) else "\n")
        f.write("  }")
        if controllers:
            f.write(",\n  \"controllers\": {\n")
            graphs = list(controllers.items())
            for i, (key, graph) in enumerate(graphs):
                f.write("    " + json.dumps(key) + ": " + json.dumps(graph, separators=(",", ":")))
                f.write(",\n" if i + 1 < len(graphs) else "\n")
            f.write("  }")
        f.write("\n}\n")
    print("wrote", path, len(out), "clips", len(controllers or {}), "graphs")


if __name__ == "__main__":
    hero = hero_clips()
    note = " Written by content/kit/tools/make_clips.py; edit the poses there."
    write("hero.json", "The hero's run, lane-change, jump, roll, fall, wall-ride, crash, balloon, look-aside and "
          "board-call clips." + note, hero)
    write("menu.json", "The hero's menu idle, actions and startle, the poses of the result pages, and one menu "
          "graph per character (TriPlay: its action; TriOhNo: the startle)." + note, menu_clips(), menu_controllers())
    write("chaser.json", "The chaser's run, jump, fall, stunned reaction, catch and menu idle." + note,
          chaser_clips())
