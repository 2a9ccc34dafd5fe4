{
	"posteffect":
	{
		"comment": "Horizontal Gaussian blur of the camera's image: the five-tap binomial kernel 1 4 6 4 1 / 16 (weights 0.0625, 0.25, 0.375, 0.25, 0.0625), see Shaders/PostEffects/BlurX.frag",
		"subpasses":
		[
			{
				"samplers": ["PREVPASS"],
				"shader": "Shaders/PostEffects/BlurX.frag"
			}
		]
	}
}
